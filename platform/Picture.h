#pragma once
// The picture holder: one graphic of a registered class, and the registries of the classes by
// file extension and clipboard format.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Graphics.h"

namespace Platform {

// What a picture holder's registry knows of a graphic class.
struct TGraphicClass {
  std::string Name;
  std::function<std::unique_ptr<TGraphic>()> Create;
};

// Owns at most one graphic; taking another makes an empty one of the same class and Assigns.
class TPicture : public TPersistent {
public:
  TPicture() = default;
  ~TPicture() override;
  std::string ClassName() const override { return "TPicture"; }

  TGraphic* Graphic() const { return FGraphic.get(); }
  void SetGraphic(TGraphic* Value); // nullptr empties the holder
  // Makes the holder hold a TBitmap (a new empty one when it holds another class) and returns it.
  TBitmap& Bitmap();
  std::int32_t Width() const;
  std::int32_t Height() const;

  void Assign(TPersistent* Source) override; // nullptr, a TPicture or a TGraphic
  void LoadFromFile(const std::string& FileName);   // class chosen by the file extension
  void SaveToFile(const std::string& FileName);
  void LoadFromClipboardFormat(std::uint16_t AFormat, HGLOBAL AData, HPALETTE APalette);
  void SaveToClipboardFormat(std::uint16_t& AFormat, HGLOBAL& AData, HPALETTE& APalette);

  // Registries of graphic classes (one per process, safe from any thread). A class found stays
  // valid for its finder when it is unregistered meanwhile.
  static void RegisterFileFormat(const std::string& Extension, const std::string& Description, TGraphicClass Class);
  static void RegisterClipboardFormat(std::uint16_t AFormat, TGraphicClass Class);
  static void UnregisterGraphicClass(const std::string& ClassName);
  static std::shared_ptr<const TGraphicClass> FindFileFormat(const std::string& Extension); // case-insensitive, no dot
  static std::string FileFormatDescription(const std::string& Extension);
  static std::shared_ptr<const TGraphicClass> FindClipboardFormat(std::uint16_t AFormat);
  static bool SupportsClipboardFormat(std::uint16_t AFormat);
  // Every registered clipboard format once, the most recently registered first.
  static std::vector<std::uint16_t> ClipboardFormatList();

  TNotifyEvent OnChange;
  TProgressEvent OnProgress;

private:
  void Changed(TObject* Sender);
  void ForwardProgress(TGraphic& Graphic);
  void Adopt(std::unique_ptr<TGraphic> NewGraphic);
  std::unique_ptr<TGraphic> FGraphic;
};

} // namespace Platform
