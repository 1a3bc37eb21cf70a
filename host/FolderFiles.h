// The pictures of a folder, as a viewer opens them: the files whose names the player's file filter
// matches, in natural order.
#pragma once

#include <string>
#include <vector>

namespace pictavo {

// True when `path` names a folder (or a link to one).
bool IsFolder(const std::string& path);

// True when `name` matches one of the patterns of `filter` ("*.JPG;*.GIF;"), letters of any case
// alike; `*` stands for any run of characters and `?` for one.
bool MatchesFilter(const std::string& name, const std::string& filter);

// Natural order: runs of digits compare by their value ("img2" before "img10"), letters of any case
// alike; names equal so compare by their bytes.
bool NaturalLess(const std::string& a, const std::string& b);

// The paths of the regular files directly in `folder` that the filter matches, in natural order of
// their names; hidden files (".name") and sub-folders are left out. False with the reason when the
// folder cannot be read or holds no picture.
bool ListPictures(const std::string& folder, const std::string& filter, std::vector<std::string>* paths,
                  std::string* reason);

}  // namespace pictavo
