#pragma once
// The files a run names, checked before anything runs: every output must be one the writer can
// make, and no two files may be the same file, however they are named.
#include <string>
#include <vector>

namespace nd::host {

struct NamedFile {
  std::string option;  // "--wav", for the message
  std::string path;
  bool output = true;  // false: a file the run reads
  bool grows = false;  // written under its side name as the run goes (a window's recording)
};

// Empty when the files are fine, else one message: "--wav out/: is a directory".
// An output may not be a folder, a device or other non-regular file, or an existing file without
// write permission, and its folder must exist and take new files. Two names are the same file
// when they reach the same device and inode (links, "./x", "d/../x") or, for files not there
// yet, the same canonical path. A growing output's side file may not be there already: it is
// another program's recording, or one a crash left, and either way not this run's to replace.
std::string CheckFiles(const std::vector<NamedFile>& files);

}  // namespace nd::host
