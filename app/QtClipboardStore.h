#pragma once
// The codec's clipboard exchange over the system clipboard: the bitmap format travels as an
// image that any program can paste, the GIF format under a private MIME type, and any other
// format under a private type named by its number.

#include <cstdint>
#include <map>
#include <memory>

#include <QObject>
#include <QString>

#include "platform/internal/Clipboard.h"

class QMimeData;

namespace App {

// A MIME type standing for the "GIF Image" clipboard format.
inline constexpr const char* GifMimeType = "application/x-velmora-gif-image";

class TQtClipboardStore : public Platform::TClipboardStore {
public:
  TQtClipboardStore();
  ~TQtClipboardStore() override;

  // What is put between Open and the last Close reaches the system clipboard at that Close, in
  // one piece; outside Open it goes there at once.
  void Open() override;
  void Close() override;
  void Clear() override;
  bool HasFormat(std::uint16_t Format) override;
  // A block made from the clipboard's contents; the store keeps it until the contents change.
  Platform::HGLOBAL GetClipboardData(std::uint16_t Format) override;
  void SetClipboardData(std::uint16_t Format, Platform::HGLOBAL Data) override;

  static QString MimeType(std::uint16_t Format);

private:
  const QMimeData* Contents() const;
  QMimeData& Pending();
  void Publish();
  void DropBlocks();

  int FOpenCount = 0;
  std::unique_ptr<QMimeData> FPending;
  std::map<std::uint16_t, Platform::HGLOBAL> FBlocks;
  QObject FWatch; // ties the change notification to the store's life
};

} // namespace App
