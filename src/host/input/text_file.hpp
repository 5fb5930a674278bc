#pragma once
// Writes a whole text file or nothing: the text goes to a file beside it, which then takes the
// file's place, so a crash never leaves half a file behind.
#include <string>

namespace nd::input {

// Makes the folder it goes in when it is missing. False with `error` set on failure.
bool WriteTextFile(const std::string& path, const std::string& text, std::string& error);

}  // namespace nd::input
