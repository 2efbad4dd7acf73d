#include "lib/picture_pack/picture_pack.h"

#include <algorithm>

#include "lib/boot_image/boot_image.h"
#include "lib/pack/pack.h"
#include "lib/pack/picture_place.h"

namespace picture {

bool PackPicture(const uint8_t (&cells)[IntroCellBytes], const DosFiles& from,
                 const std::string& folder, std::vector<uint8_t>& com, std::vector<uint8_t>& image,
                 std::string& error) {
  const std::string prefix = folder.empty() ? "" : folder + "/";
  const std::string comName = prefix + ComFile;
  const std::string placeName = prefix + pack::PicturePlaceFile;
  const std::string imageName = prefix + ImageFile;
  const auto fail = [&](const std::string& message) {
    error = message;
    return false;
  };

  pack::PicturePlace place;
  if (!pack::ParsePicturePlace(from.Place, place, error)) return fail(placeName + ": " + error);
  if (from.Com.size() != place.ComBytes || pack::Crc32(from.Com) != place.ComCrc)
    return fail(comName + ": not the INTRO.COM " + placeName + " was written for (" +
                std::to_string(from.Com.size()) + " bytes; the record says " +
                std::to_string(place.ComBytes) + " and its CRC-32)");
  pack::ComContents contents;
  if (!pack::UnpackCom(from.Com, contents, error)) return fail(comName + ": " + error);
  if (contents.Image.size() != place.ImageBytes || pack::Crc32(contents.Image) != place.ImageCrc)
    return fail(comName + ": it unpacks to another image than " + placeName + " describes");

  std::vector<uint8_t> boot, dos;
  if (!from.Image.empty()) {
    std::vector<uint8_t> carried, again;
    if (!boot::ImageParts(from.Image, boot, dos, carried, error))
      return fail(imageName + ": " + error);
    if (carried != from.Com) return fail(imageName + ": its INTRO.COM is not " + comName);
    if (!boot::BuildImage(boot, "its boot sector", dos, "its INTRODOS.SYS", from.Com, comName,
                          again, error) ||
        again != from.Image)
      return fail(imageName + ": not the boot image the build makes of " + comName);
  }

  std::vector<uint8_t> program = contents.Image;
  std::copy(std::begin(cells), std::end(cells), program.begin() + place.PictureOffset);
  pack::PackedCom packed;
  if (!pack::PackCom(program, place.MemoryBytes, packed, error))
    return fail(comName + ": " + error);
  if (!from.Image.empty() && !boot::BuildImage(boot, "its boot sector", dos, "its INTRODOS.SYS",
                                               packed.File, comName, image, error))
    return fail(imageName + ": " + error);
  com = std::move(packed.File);
  return true;
}

}  // namespace picture
