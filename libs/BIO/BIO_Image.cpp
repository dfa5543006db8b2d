#include "BIO_Image.h"
