#include "JFFS_TestSupport.h"
