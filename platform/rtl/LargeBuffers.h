#pragma once
// Buffers of megabytes, such as the whole value of a long list read from a
// file.

#include <cstddef>
#include <string>

// A string of size zero bytes. A large one gets its memory from the kernel
// in one call, in huge pages where the kernel gives them, instead of a page
// fault for every 4 KiB its zero fill touches: on a virtual machine a fault
// costs microseconds, and 3.5 MB took 10 ms that way.
std::string ZeroedString(std::size_t size);
