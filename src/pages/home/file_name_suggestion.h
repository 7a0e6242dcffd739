// The names a page proposes for a file it exports.
#pragma once

#include <string>

namespace lorvane {

// Names come from the page (a blob's suggested name, the page title) and
// only propose what the save dialog shows: they must never pick a folder or
// smuggle control characters into it. Path separators and control characters
// go; what is not valid UTF-8 is replaced first, as the dialog needs UTF-8.
std::string fileNameSuggestion(const std::string& name);

}  // namespace lorvane
