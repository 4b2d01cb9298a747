// The file system of group moves in the plug-in.
#pragma once

#include "group_move.h"

namespace anmshelf {

FileSystem &windowsFileSystem();

} // namespace anmshelf
