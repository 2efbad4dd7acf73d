/*
 * Loads a picture of either kind into a grid of cells and answers what its record asks of the
 * display. LoadCanvas reads the whole file, then goes by the name's ending: source text is parsed,
 * anything else is split by ReadSauceFile and measured in rows. The result is moved into the
 * output only at the end, so a failed load leaves the caller's canvas as it was.
 */
#include "tools/picture/canvas.h"

#include "tools/picture/picture_source.h"

namespace picture {

bool LoadCanvas(const std::string& path, int width, Canvas& out, std::string& error) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes, error)) return false;
  Canvas canvas;
  if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".txt") == 0) {
    Picture picture;
    if (!ParseSource(bytes, path, picture, error)) return false;
    canvas.Columns = Columns;
    canvas.Rows = Rows;
    canvas.Cells.assign(picture.Cells.begin(), picture.Cells.end());
    canvas.HasRecord = true;
    canvas.Record = RecordOf(picture.Sauce);
    out = std::move(canvas);
    return true;
  }
  auto fail = [&](const std::string& what) {
    error = path + ": " + what;
    return false;
  };
  SauceFile file;
  if (!ReadSauceFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), file, error)) {
    return fail(error);
  }
  const SauceRecord& r = file.Record;
  if (file.HasRecord && r.DataType != BinaryTextType) {
    return fail("SAUCE DataType is " + std::to_string(r.DataType) + " (" +
                DataTypeName(r.DataType) + "); only BinaryText pictures (DataType 5) are read");
  }
  // A width given by the caller wins over the record, so FileType is looked at only when width is
  // 0; FileType 80 gives 160 columns.
  int columns = width;
  if (columns == 0) {
    if (!file.HasRecord) {
      return fail(
          "no SAUCE record at its end to give its width (a 128-byte record beginning "
          "\"SAUCE00\"); give --width=COLUMNS");
    }
    if (r.FileType == 0)
      return fail("SAUCE FileType is 0, which gives no width; give --width=COLUMNS");
    columns = 2 * r.FileType;
  }
  const size_t rowBytes = 2 * static_cast<size_t>(columns);
  if (file.Data.empty()) return fail("no cells");
  // At 160 columns a row takes 320 bytes, so 16000 bytes are 50 rows and 16001 are refused.
  if (file.Data.size() % rowBytes != 0) {
    return fail(std::to_string(file.Data.size()) + " bytes of cells are not whole rows of " +
                std::to_string(columns) + " columns (" + std::to_string(rowBytes) +
                " bytes a row)");
  }
  canvas.Columns = columns;
  canvas.Rows = static_cast<int>(file.Data.size() / rowBytes);
  canvas.Cells = std::move(file.Data);
  canvas.HasRecord = file.HasRecord;
  canvas.Record = r;
  out = std::move(canvas);
  return true;
}

// Flags 04h shifted down by one gives 2, hence 9; without a record it is 8.
int RecordCharWidth(const Canvas& canvas) {
  return canvas.HasRecord && ((canvas.Record.Flags >> 1) & 3) == 2 ? 9 : 8;
}

bool RecordIceColours(const Canvas& canvas) {
  return canvas.HasRecord && (canvas.Record.Flags & 1) != 0;
}

}  // namespace picture
