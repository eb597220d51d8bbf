/*
 * Maps file extensions and clipboard formats to graphic classes in two process-wide registries,
 * and implements a holder that owns at most one graphic. Loading looks up the class, creates an
 * empty graphic, fills it and then hands it to Adopt, which replaces the held one and reports the
 * change. Assigning takes the same path with a copy of the source. The registry lock covers just
 * the list access, so graphics are created and loaded outside it.
 */
#include "platform/Picture.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/Bitmap.h"
#include "platform/internal/Clipboard.h"

namespace Platform {

namespace {

// A class is held by pointer, so that one found stays valid for its finder after another
// thread has taken it out of the registry.
struct TFileFormat {
  std::string Extension; // lower case, no dot
  std::string Description;
  std::shared_ptr<const TGraphicClass> Class;
};

struct TClipboardFormatEntry {
  std::uint16_t Format;
  std::shared_ptr<const TGraphicClass> Class;
};

std::shared_ptr<const TGraphicClass> BitmapClass() {
  return std::make_shared<const TGraphicClass>(
      TGraphicClass{"TBitmap", [] { return std::unique_ptr<TGraphic>(std::make_unique<TBitmap>()); }});
}

// Both registries are process-wide: one lock for each use of either.
std::mutex& RegistryLock() {
  static std::mutex Lock;
  return Lock;
}

// Built on first use, so registrations made during static initialisation of other units
// always find the lists and the bitmap entries in place.
std::vector<TFileFormat>& FileFormats() {
  // As the first entry it is the last one a search reaches, so a later registration for bmp takes
  // precedence over it.
  static std::vector<TFileFormat> Formats{{"bmp", "Bitmaps", BitmapClass()}};
  return Formats;
}

std::vector<TClipboardFormatEntry>& ClipboardFormats() {
  static std::vector<TClipboardFormatEntry> Formats{{CF_BITMAP, BitmapClass()}};
  return Formats;
}

// Applied both when registering and when looking up, so ".BMP" and "bmp" meet at the same key. One
// leading dot is removed, no more.
std::string NormalExtension(const std::string& Extension) {
  std::string Result = Extension;
  if (!Result.empty() && Result.front() == '.') {
    Result.erase(0, 1);
  }
  std::transform(Result.begin(), Result.end(), Result.begin(),
                 [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  return Result;
}

// The dot must follow the last slash: "a.b/c" has no extension, while "a/b.tar.gz" gives "gz". A
// name that ends in a dot also gives an empty string.
std::string ExtensionOf(const std::string& FileName) {
  const std::size_t Slash = FileName.find_last_of('/');
  const std::size_t Dot = FileName.find_last_of('.');
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) {
    return {};
  }
  return FileName.substr(Dot + 1);
}

} // namespace

// ---- registries ----

void TPicture::RegisterFileFormat(const std::string& Extension, const std::string& Description, TGraphicClass Class) {
  auto Shared = std::make_shared<const TGraphicClass>(std::move(Class));
  const std::lock_guard Guard(RegistryLock());
  FileFormats().push_back({NormalExtension(Extension), Description, std::move(Shared)});
}

void TPicture::RegisterClipboardFormat(std::uint16_t AFormat, TGraphicClass Class) {
  auto Shared = std::make_shared<const TGraphicClass>(std::move(Class));
  const std::lock_guard Guard(RegistryLock());
  ClipboardFormats().push_back({AFormat, std::move(Shared)});
}

// Clears the class from both lists under one lock, the built-in bitmap entries included if their
// name is given. An older registration that the class had hidden is found again afterwards.
void TPicture::UnregisterGraphicClass(const std::string& ClassName) {
  const std::lock_guard Guard(RegistryLock());
  std::erase_if(FileFormats(), [&](const TFileFormat& F) { return F.Class->Name == ClassName; });
  std::erase_if(ClipboardFormats(), [&](const TClipboardFormatEntry& F) { return F.Class->Name == ClassName; });
}

// The latest registration of an extension or format wins, so a unit can take one over.
std::shared_ptr<const TGraphicClass> TPicture::FindFileFormat(const std::string& Extension) {
  const std::string Ext = NormalExtension(Extension);
  const std::lock_guard Guard(RegistryLock());
  const auto& Formats = FileFormats();
  for (auto It = Formats.rbegin(); It != Formats.rend(); ++It) {
    if (It->Extension == Ext) {
      return It->Class;
    }
  }
  return nullptr;
}

// Searches in the same order as FindFileFormat, so the text belongs to the class that a load would
// use. An unknown extension gives an empty string.
std::string TPicture::FileFormatDescription(const std::string& Extension) {
  const std::string Ext = NormalExtension(Extension);
  const std::lock_guard Guard(RegistryLock());
  const auto& Formats = FileFormats();
  for (auto It = Formats.rbegin(); It != Formats.rend(); ++It) {
    if (It->Extension == Ext) {
      return It->Description;
    }
  }
  return {};
}

std::shared_ptr<const TGraphicClass> TPicture::FindClipboardFormat(std::uint16_t AFormat) {
  const std::lock_guard Guard(RegistryLock());
  const auto& Formats = ClipboardFormats();
  for (auto It = Formats.rbegin(); It != Formats.rend(); ++It) {
    if (It->Format == AFormat) {
      return It->Class;
    }
  }
  return nullptr;
}

bool TPicture::SupportsClipboardFormat(std::uint16_t AFormat) { return FindClipboardFormat(AFormat) != nullptr; }

// Lists each format once, newest first: registering A, B and A again after the bitmap gives A, B,
// CF_BITMAP. TClipboard::AssignTo takes the first one present, so this order decides what is
// pasted. The result is a copy, which callers can walk without the lock.
std::vector<std::uint16_t> TPicture::ClipboardFormatList() {
  std::vector<std::uint16_t> Result;
  const std::lock_guard Guard(RegistryLock());
  const auto& Formats = ClipboardFormats();
  for (auto It = Formats.rbegin(); It != Formats.rend(); ++It) {
    if (std::find(Result.begin(), Result.end(), It->Format) == Result.end()) {
      Result.push_back(It->Format);
    }
  }
  return Result;
}

// ---- TPicture ----

TPicture::~TPicture() {
  if (FGraphic) { // no notifications into a holder that is going away
    FGraphic->OnChange = nullptr;
    FGraphic->OnProgress = nullptr;
  }
}

void TPicture::SetGraphic(TGraphic* Value) {
  if (Value == nullptr) {
    Adopt(nullptr);
    return;
  }
  if (Value == FGraphic.get()) {
    return;
  }
  // The holder keeps its own copy; the caller's graphic stays the caller's.
  std::unique_ptr<TGraphic> NewGraphic = Value->NewEmpty();
  // If the copy throws, Adopt is not reached and the held graphic stays.
  NewGraphic->Assign(Value);
  Adopt(std::move(NewGraphic));
}

// This getter can change the picture: when the held graphic is not a bitmap, or there is none, a
// new bitmap replaces it and OnChange fires. The former graphic is destroyed.
TBitmap& TPicture::Bitmap() {
  if (auto* Held = dynamic_cast<TBitmap*>(FGraphic.get())) {
    return *Held;
  }
  auto NewBitmap = std::make_unique<TBitmap>();
  // Taken before the move, which passes on ownership but leaves the bitmap at the same address.
  TBitmap& Result = *NewBitmap;
  Adopt(std::move(NewBitmap));
  return Result;
}

std::int32_t TPicture::Width() const { return FGraphic ? FGraphic->Width() : 0; }

std::int32_t TPicture::Height() const { return FGraphic ? FGraphic->Height() : 0; }

void TPicture::Assign(TPersistent* Source) {
  if (Source == nullptr) {
    SetGraphic(nullptr);
  } else if (auto* Picture = dynamic_cast<TPicture*>(Source)) {
    if (Picture != this) {
      SetGraphic(Picture->Graphic());
    }
  } else if (auto* Graphic = dynamic_cast<TGraphic*>(Source)) {
    SetGraphic(Graphic);
  } else {
    TPersistent::Assign(Source);
  }
}

void TPicture::LoadFromFile(const std::string& FileName) {
  const std::string Ext = ExtensionOf(FileName);
  const auto Class = FindFileFormat(Ext);
  if (Class == nullptr) {
    throw EInvalidGraphic(Format(SUnknownExtension, NormalExtension(Ext).c_str()));
  }
  // Loaded aside, so a file that fails to load leaves the picture as it was.
  std::unique_ptr<TGraphic> NewGraphic = Class->Create();
  // Adopt connects the events after the load, too late for progress during it, so progress is
  // connected here. OnChange is left unset until then, so the holder reports one change when the
  // load is complete.
  ForwardProgress(*NewGraphic);
  NewGraphic->LoadFromFile(FileName);
  Adopt(std::move(NewGraphic));
}

// An empty picture creates no file and raises no error.
void TPicture::SaveToFile(const std::string& FileName) {
  if (FGraphic) {
    FGraphic->SaveToFile(FileName);
  }
}

void TPicture::LoadFromClipboardFormat(std::uint16_t AFormat, HGLOBAL AData, HPALETTE APalette) {
  const auto Class = FindClipboardFormat(AFormat);
  if (Class == nullptr) {
    throw EInvalidGraphic(SUnknownClipboardFormat);
  }
  // Filled before it is adopted, so data that the graphic rejects by throwing leaves the picture
  // unchanged.
  std::unique_ptr<TGraphic> NewGraphic = Class->Create();
  NewGraphic->LoadFromClipboardFormat(AFormat, AData, std::move(APalette));
  Adopt(std::move(NewGraphic));
}

// With no graphic the arguments keep the values they came with, so callers must initialise them
// first.
void TPicture::SaveToClipboardFormat(std::uint16_t& AFormat, HGLOBAL& AData, HPALETTE& APalette) {
  if (FGraphic) {
    FGraphic->SaveToClipboardFormat(AFormat, AData, APalette);
  }
}

// Listeners get the picture as sender, not the graphic that changed.
void TPicture::Changed(TObject*) {
  if (OnChange) {
    OnChange(this);
  }
}

void TPicture::ForwardProgress(TGraphic& Graphic) {
  // OnProgress is read at each call, so a handler set later still takes effect. The lambda holds
  // this, which is why the destructor and Adopt detach it.
  Graphic.OnProgress = [this](TObject* Sender, TProgressStage Stage, std::uint8_t Percent, bool Redraw, const TRect& R,
                              const std::string& Msg) {
    if (OnProgress) {
      OnProgress(Sender, Stage, Percent, Redraw, R, Msg);
    }
  };
}

void TPicture::Adopt(std::unique_ptr<TGraphic> NewGraphic) {
  if (NewGraphic) {
    NewGraphic->OnChange = [this](TObject* Sender) { Changed(Sender); };
    ForwardProgress(*NewGraphic);
  }
  // Detached before it is destroyed, so the outgoing graphic cannot call back into the holder.
  if (FGraphic) {
    FGraphic->OnChange = nullptr;
    FGraphic->OnProgress = nullptr;
  }
  // The old graphic dies here, so pointers and references to it are already invalid when listeners
  // are told.
  FGraphic = std::move(NewGraphic);
  // Comes last so that a listener sees the new graphic in place. It also runs when an empty holder
  // is cleared again.
  Changed(this);
}

} // namespace Platform
