/*
 * Translates between clipboard formats known by number, whose data sit in global memory blocks,
 * and the MIME data of Qt's clipboard. Writes gather in one pending QMimeData, which goes to the
 * system clipboard when the outermost Close runs, or at once when nothing is open. Reads look at
 * the pending data first and at the system clipboard after it, and keep the blocks they make in a
 * map by format number. The store owns those blocks and frees them when the contents change, so a
 * caller must neither free one nor hold on to it past a change.
 */
#include "app/QtClipboardStore.h"

#include <cstring>
#include <span>
#include <vector>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "gif/GifCodec.h"
#include "platform/Bitmap.h"

namespace App {

namespace {

bool IsBitmapFormat(std::uint16_t Format) { return Format == Platform::CF_BITMAP || Format == Platform::CF_DIB; }

QClipboard* SystemClipboard() { return qGuiApp != nullptr ? QGuiApplication::clipboard() : nullptr; }

// A global block with a copy of Bytes, or 0 when it cannot be had.
Platform::HGLOBAL BlockOf(std::span<const std::uint8_t> Bytes) {
  const Platform::HGLOBAL Block = Platform::GlobalAlloc(Bytes.size());
  void* Memory = Platform::GlobalLock(Block);
  // A block that cannot be locked is freed before 0 is returned, or it would leak.
  if (Memory == nullptr) {
    Platform::GlobalFree(Block);
    return 0;
  }
  // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (!Bytes.empty()) {
    std::memcpy(Memory, Bytes.data(), Bytes.size());
  }
  Platform::GlobalUnlock(Block);
  return Block;
}

// The result is a copy, so it outlives the block; SetClipboardData frees the block right after
// this call.
QByteArray BytesOf(Platform::HGLOBAL Block) {
  const void* Memory = Platform::GlobalLock(Block);
  if (Memory == nullptr) {
    return {};
  }
  QByteArray Bytes(static_cast<const char*>(Memory), static_cast<qsizetype>(Platform::GlobalSize(Block)));
  Platform::GlobalUnlock(Block);
  return Bytes;
}

// The bitmap format holds a headerless DIB; the platform bitmap reads and writes it, and the
// rows cross over at 32 bits, where both sides lay pixels out alike.
QImage DibToImage(const QByteArray& Dib) {
  Platform::TBitmap Bitmap;
  Bitmap.LoadFromDib({reinterpret_cast<const std::uint8_t*>(Dib.constData()), static_cast<std::size_t>(Dib.size())});
  Bitmap.SetPixelFormat(Platform::pf32bit);
  QImage Image(Bitmap.ImageWidth(), Bitmap.ImageHeight(), QImage::Format_RGB32);
  for (int Y = 0; Y < Image.height(); ++Y) {
    const auto* Source = Bitmap.ScanLine(Y);
    auto* Row = reinterpret_cast<QRgb*>(Image.scanLine(Y));
    for (int X = 0; X < Image.width(); ++X, Source += 4) {
      // Source bytes 10 20 30 become red 30, green 20, blue 10; the fourth byte is ignored and
      // qRgb sets full alpha.
      Row[X] = qRgb(Source[2], Source[1], Source[0]);
    }
  }
  return Image;
}

std::vector<std::uint8_t> ImageToDib(const QImage& Picture) {
  const QImage Image = Picture.convertToFormat(QImage::Format_RGB32);
  Platform::TBitmap Bitmap;
  Bitmap.SetPixelFormat(Platform::pf32bit);
  Bitmap.SetSize(Image.width(), Image.height());
  for (int Y = 0; Y < Image.height(); ++Y) {
    const auto* Source = reinterpret_cast<const QRgb*>(Image.constScanLine(Y));
    std::uint8_t* Row = Bitmap.ScanLine(Y);
    for (int X = 0; X < Image.width(); ++X, Row += 4) {
      Row[0] = static_cast<std::uint8_t>(qBlue(Source[X]));
      Row[1] = static_cast<std::uint8_t>(qGreen(Source[X]));
      Row[2] = static_cast<std::uint8_t>(qRed(Source[X]));
      Row[3] = 0;
    }
  }
  return Bitmap.SaveToDib();
}

// Both bitmap formats are answered by the image alone, so they are present or absent together.
bool Holds(const QMimeData& Data, std::uint16_t Format) {
  return IsBitmapFormat(Format) ? Data.hasImage() : Data.hasFormat(TQtClipboardStore::MimeType(Format));
}

} // namespace

QString TQtClipboardStore::MimeType(std::uint16_t Format) {
  // Should CF_GIF be 0, format 0 still gets a numbered type and is not taken for GIF.
  if (Format != 0 && Format == GifCodec::CF_GIF) {
    return GifMimeType;
  }
  // Registered numbers are this program's own, so such data are for this program's copies.
  return QString("application/x-velmora-clipboard-format-%1").arg(Format);
}

TQtClipboardStore::TQtClipboardStore() {
  if (QClipboard* Clipboard = SystemClipboard()) {
    // With FWatch as the context, the connection ends when the store does, and the lambda cannot
    // run on a dead store.
    QObject::connect(Clipboard, &QClipboard::dataChanged, &FWatch, [this] { DropBlocks(); });
  }
}

TQtClipboardStore::~TQtClipboardStore() { DropBlocks(); }

void TQtClipboardStore::Open() { ++FOpenCount; }

void TQtClipboardStore::Close() {
  // After Open, Open, Close the count is 1 and nothing is published; the second Close publishes. A
  // Close too many is ignored.
  if (FOpenCount > 0 && --FOpenCount == 0) {
    Publish();
  }
}

void TQtClipboardStore::Clear() {
  DropBlocks();
  // An empty object, not a null one: it hides the old contents from reads and keeps Pending from
  // copying them back.
  FPending = std::make_unique<QMimeData>();
  if (FOpenCount == 0) {
    Publish();
  }
}

const QMimeData* TQtClipboardStore::Contents() const {
  if (FPending) {
    return FPending.get();
  }
  QClipboard* Clipboard = SystemClipboard();
  return Clipboard != nullptr ? Clipboard->mimeData() : nullptr;
}

QMimeData& TQtClipboardStore::Pending() {
  if (!FPending) {
    // Adding to the clipboard without clearing it first keeps what it holds.
    auto Copy = std::make_unique<QMimeData>();
    if (const QMimeData* Current = Contents()) {
      for (const QString& Type : Current->formats()) {
        Copy->setData(Type, Current->data(Type));
      }
      if (Current->hasImage()) {
        Copy->setImageData(Current->imageData());
      }
    }
    FPending = std::move(Copy);
  }
  return *FPending;
}

void TQtClipboardStore::Publish() {
  if (!FPending) {
    return;
  }
  QClipboard* Clipboard = SystemClipboard();
  if (Clipboard == nullptr) {
    FPending.reset();
    return;
  }
  // FPending is already null when the clipboard announces the change, so reads made during this
  // call go to the clipboard.
  Clipboard->setMimeData(FPending.release()); // the clipboard takes it over
}

bool TQtClipboardStore::HasFormat(std::uint16_t Format) {
  const QMimeData* Data = Contents();
  return Data != nullptr && Holds(*Data, Format);
}

Platform::HGLOBAL TQtClipboardStore::GetClipboardData(std::uint16_t Format) {
  if (const auto It = FBlocks.find(Format); It != FBlocks.end()) {
    return It->second;
  }
  const QMimeData* Data = Contents();
  if (Data == nullptr || !Holds(*Data, Format)) {
    return 0;
  }
  Platform::HGLOBAL Block = 0;
  if (IsBitmapFormat(Format)) {
    const QImage Image = qvariant_cast<QImage>(Data->imageData());
    if (Image.isNull()) {
      return 0;
    }
    Block = BlockOf(ImageToDib(Image));
  } else {
    const QByteArray Bytes = Data->data(MimeType(Format));
    Block = BlockOf({reinterpret_cast<const std::uint8_t*>(Bytes.constData()), static_cast<std::size_t>(Bytes.size())});
  }
  // A failed block is not remembered, so the next call tries again.
  if (Block != 0) {
    FBlocks.emplace(Format, Block);
  }
  return Block;
}

void TQtClipboardStore::SetClipboardData(std::uint16_t Format, Platform::HGLOBAL Data) {
  if (Data == 0) {
    return;
  }
  // The block is ours now; its bytes go into the clipboard's own form.
  const QByteArray Bytes = BytesOf(Data);
  Platform::GlobalFree(Data);
  // A block handed out earlier holds the old bytes; left in the map, it would be what
  // GetClipboardData returns.
  if (const auto It = FBlocks.find(Format); It != FBlocks.end()) {
    Platform::GlobalFree(It->second);
    FBlocks.erase(It);
  }
  QMimeData& Target = Pending();
  if (IsBitmapFormat(Format)) {
    Target.setImageData(DibToImage(Bytes));
  } else {
    Target.setData(MimeType(Format), Bytes);
  }
  if (FOpenCount == 0) {
    Publish();
  }
}

void TQtClipboardStore::DropBlocks() {
  for (const auto& [Format, Block] : FBlocks) {
    Platform::GlobalFree(Block);
  }
  FBlocks.clear();
}

} // namespace App
