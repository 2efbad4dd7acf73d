// The boot image's file system (boot_image.cpp), apart from the command that
// writes it (make_boot_image.cpp), for the fuzz target that feeds it any inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace boot {

// The size of the image: a 1.44 MB floppy's 2880 sectors of 512 bytes.
constexpr size_t ImageBytes = 2880 * 512;

// Builds the 1,474,560-byte image from the boot sector, the resident DOS and
// the program (the paths name them in messages). On bad input returns false
// with "PATH: what is wrong".
bool BuildImage(const std::vector<uint8_t>& boot, const std::string& bootPath,
                const std::vector<uint8_t>& dos, const std::string& dosPath,
                const std::vector<uint8_t>& program, const std::string& programPath,
                std::vector<uint8_t>& image, std::string& error);

// Takes an image apart again into what BuildImage made it of: the boot sector
// (its load table emptied), the resident DOS and the program, as the root
// directory's second and third entries place them. False with a message (no
// file name in it) when the image is not laid out so; whether BuildImage makes
// this very image of them is the caller's to check.
bool ImageParts(const std::vector<uint8_t>& image, std::vector<uint8_t>& boot,
                std::vector<uint8_t>& dos, std::vector<uint8_t>& program, std::string& error);

}  // namespace boot
