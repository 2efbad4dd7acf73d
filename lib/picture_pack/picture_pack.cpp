/*
 * Swaps the picture, its mode byte and optionally the credit lines inside an already built
 * INTRO.COM, and rebuilds the boot image around the result. Control runs in two halves: first the
 * record is parsed and each input is checked against it, then a copy of the unpacked image is
 * patched and packed again. The patch offsets come from the record, so nothing is written until
 * the checks have passed. The helpers here only word the message for a result over the 4K limit.
 */
#include "lib/picture_pack/picture_pack.h"

#include <algorithm>
#include <span>

#include "lib/boot_image/boot_image.h"
#include "lib/pack/pack.h"
#include "lib/pack/picture_place.h"

namespace picture {

namespace {

// "13,429 bytes".
std::string Bytes(size_t count) {
  const std::string digits = std::to_string(count);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // The comma goes where a multiple of three digits remains: for "13429" at i = 2, 5 - 2 = 3
    // gives "13,429". Without the test of i, "162" would become ",162".
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped + " bytes";
}

}  // namespace

std::string TooLargeText(size_t comBytes) {
  // Returning here also keeps the unsigned subtraction below from wrapping.
  if (comBytes <= IntroComLimit) return "";
  return "INTRO.COM would be " + Bytes(comBytes) + ", " + Bytes(comBytes - IntroComLimit) +
         " over the " + Bytes(IntroComLimit) +
         " of a 4K intro (a picture of fewer different cells packs smaller)";
}

// On failure `com` keeps what it held. With an empty `from.Image`, `image` is not touched on
// success either, so an earlier content stays in it.
bool PackPicture(const uint8_t (&cells)[IntroCellBytes], bool iceColours, const DosFiles& from,
                 const std::string& folder, std::vector<uint8_t>& com, std::vector<uint8_t>& image,
                 std::string& error, const CreditLines* credits) {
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
  // The size must match before the offsets are used: the parser checked their ranges against the
  // record's image-bytes, so only now do they hold for this vector, and the subspans and the index
  // below stay inside it.
  if (contents.Image.size() != place.ImageBytes || pack::Crc32(contents.Image) != place.ImageCrc)
    return fail(comName + ": it unpacks to another image than " + placeName + " describes");
  if (pack::Crc32(
          std::span<const uint8_t>(contents.Image).subspan(place.PictureOffset, IntroCellBytes)) !=
      place.PictureCrc)
    return fail(placeName + ": picture-offset " + std::to_string(place.PictureOffset) +
                " is not where " + comName + " carries the intro's own picture");
  if (contents.Image[place.ModeOffset] != place.ModeByte)
    return fail(placeName + ": mode-offset " + std::to_string(place.ModeOffset) + " is not where " +
                comName + " carries its picture's mode");
  if (pack::Crc32(std::span<const uint8_t>(contents.Image)
                      .subspan(place.CreditsOffset, place.CreditsBytes)) != place.CreditsCrc)
    return fail(placeName + ": credits-offset " + std::to_string(place.CreditsOffset) +
                " is not where " + comName + " carries the intro's own credit lines");
  // The packed file holds only the amount worked out from memory-bytes, so the record's value goes
  // through the same calculation, with this image and stream size, before the two are compared.
  // Values that round to the same paragraph pass here.
  const uint32_t asked =
      pack::MemoryAskedFor(contents.Image.size(), contents.StreamBytes, place.MemoryBytes);
  if (asked != contents.MemoryBytes)
    return fail(placeName + ": memory-bytes " + std::to_string(place.MemoryBytes) +
                " is not what " + comName + " was packed with (it asks for " +
                std::to_string(contents.MemoryBytes) + " bytes; that would make " +
                std::to_string(asked) + ")");

  // Declared outside the block because the final BuildImage needs both parts again.
  std::vector<uint8_t> boot, dos;
  if (!from.Image.empty()) {
    std::vector<uint8_t> carried, again;
    if (!boot::ImageParts(from.Image, boot, dos, carried, error))
      return fail(imageName + ": " + error);
    if (pack::Crc32(boot) != place.BootCrc)
      return fail(imageName + ": its boot sector is not the one " + placeName +
                  " was written for (its code or data changed)");
    if (pack::Crc32(dos) != place.DosCrc)
      return fail(imageName + ": its INTRODOS.SYS is not the one " + placeName +
                  " was written for");
    if (carried != from.Com) return fail(imageName + ": its INTRO.COM is not " + comName);
    // Matching parts say nothing of the rest of the disk image, so it is built again from them and
    // compared whole; `again` serves only for this.
    if (!boot::BuildImage(boot, "its boot sector", dos, "its INTRODOS.SYS", from.Com, comName,
                          again, error) ||
        again != from.Image)
      return fail(imageName + ": not the boot image the build makes of " + comName);
  }

  // What the files prove is proved; the record's own check covers the rest.
  if (place.RecordCrc != place.LinesCrc)
    return fail(placeName + ": edited since the build wrote it (its lines are not those its " +
                "record-crc32 was made of)");

  // The replacements overwrite bytes in place, so the length and the recorded offsets stay valid.
  // The parser refuses a record whose picture, mode byte and credits overlap, so none of these
  // writes undoes another.
  std::vector<uint8_t> program = contents.Image;
  std::copy(std::begin(cells), std::end(cells), program.begin() + place.PictureOffset);
  program[place.ModeOffset] = iceColours ? 1 : 0;
  if (credits != nullptr) {
    // Each line zero-terminated in its half of the block, zeros after it.
    const size_t half = place.CreditsBytes / 2;
    uint8_t* block = program.data() + place.CreditsOffset;
    // Clearing the whole block removes the rest of a longer old line and supplies the terminators.
    // With 162 bytes, half is 81: each line is cut to 80 characters, its last byte stays zero, and
    // the second starts at block + 81.
    std::fill_n(block, place.CreditsBytes, 0);
    for (size_t i = 0; i < 2; ++i)
      std::copy_n((*credits)[i].begin(), std::min((*credits)[i].size(), half - 1),
                  block + i * half);
  }
  pack::PackedCom packed;
  // Takes the record's memory-bytes, not the amount the old file asked for, since that was worked
  // out with the old stream's size.
  if (!pack::PackCom(program, place.MemoryBytes, packed, error))
    return fail(comName + ": " + error);
  if (!from.Image.empty() && !boot::BuildImage(boot, "its boot sector", dos, "its INTRODOS.SYS",
                                               packed.File, comName, image, error))
    return fail(imageName + ": " + error);
  // Moved only after the image is built, which still reads packed.File.
  com = std::move(packed.File);
  return true;
}

}  // namespace picture
