#pragma once
#include <string>

namespace talvo {

// A new random UUID in its 36-character upper-case text form
// (8-4-4-4-12 hexadecimal digits), as made for records without an id.
std::string newUUIDText();

}  // namespace talvo
