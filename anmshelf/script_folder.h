// Windows side of the catalogue: the script folder and the metrics of the project.
#pragma once

#include "exo.h"
#include "host/filter.h"
#include "text.h"

#include <windows.h>

#include <string>
#include <vector>

namespace anmshelf {

// "<folder of exedit.auf>script\", or empty when exedit is not loaded.
std::string findScriptFolder();
// Multi-script files of the folder and of its subfolders, one level deep, without
// extension, in the order the folder lists them.
std::vector<std::string> scanScriptFolder(const std::string &scriptFolder);
// Today's day number from the local date.
int32_t todayDayNumber();
// From the open project, or from the host's settings for new projects when none is open.
void refreshProjectMetrics(ProjectMetrics &metrics, FILTER *fp, void *edit);

} // namespace anmshelf
