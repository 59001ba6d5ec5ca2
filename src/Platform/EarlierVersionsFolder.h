#pragma once

// Tells a private temporary folder that an earlier version of the program made (such versions
// left no mark in it) from a folder of the same name that someone else made. Only AppPaths uses
// this.
namespace EarlierVersionsFolder {

// Whether everything in the folder open as dir, at every level, is this user's and one that an
// earlier version made where it lies: by name and type, in the private folder its lock, the
// temporary files of imports, exports and renders, the sign-in's socket and the folders below; in
// the Studio's folder its renders; in a download's folder (<UUID>) the file on its way or the
// sound it became; in a share's folder (VantorellShare-<UUID>) the mix; in any of them the hidden
// files of writes cut short; and, in the private folder that stood in for the runtime folder, the
// private folder inside it, judged as a private folder. A download's sound and a share's mix are
// named by others (a title, what the user typed), and each such folder was made for one: a second
// file named so is someone else's. Nothing is followed: a link is someone else's. found tells
// whether anything is in the folder. The descriptor's position is left as it was.
bool holdsOnlyWhatTheyMade(int dir, bool& found);

} // namespace EarlierVersionsFolder
