/*
 * Gives the class names declared extern in the header their single definition.
 */
#include "DIO_ObjectId.h"

namespace dio {

const char* const ProgressDlgClass = "ProgressDlgClass";
const char* const MessageBoxClass = "MessageBoxClass";
const char* const FatalDialogClass = "FatalDialogClass";

}  // namespace dio
