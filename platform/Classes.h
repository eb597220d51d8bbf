#pragma once
// The object roots, string lists, persistence of binary properties and the class registry.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Exceptions.h"

namespace Platform {

class TStream;

class TObject {
public:
  virtual ~TObject() = default;
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual std::string ClassName() const = 0;
};

class TFiler;

// The assignable base. Assign(Source) asks Source to assign itself to this object; when
// neither side knows the other, "Cannot assign a %s to a %s" (EConvertError) names the
// source's class (or "nil") and this object's class.
class TPersistent : public TObject {
public:
  virtual void Assign(TPersistent* Source);
  virtual void AssignTo(TPersistent* Dest);
  virtual void DefineProperties(TFiler& Filer);

protected:
  [[noreturn]] void AssignError(TPersistent* Source);
};

// Binary properties of a persistent object, as the form files of the class library store
// them: a property has a name and a byte stream written and read by the object itself.
class TFiler {
public:
  virtual ~TFiler() = default;
  virtual void DefineBinaryProperty(const std::string& Name, const std::function<void(TStream&)>& ReadData,
                                    const std::function<void(TStream&)>& WriteData, bool HasData) = 0;
};

// Writes an object's binary properties into a stream: for each, its name (a length byte and
// the characters), a 32-bit little-endian byte count and the bytes.
void WriteProperties(TPersistent& Object, TStream& Stream);
// Reads what WriteProperties wrote; unknown names fail with EReadError.
void ReadProperties(TPersistent& Object, TStream& Stream);

// A list of strings that keeps any bytes, NUL included. Index errors: EListError.
class TStringList {
public:
  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& operator[](int Index) const;
  std::string& operator[](int Index);
  int Add(std::string S);
  void Insert(int Index, std::string S);
  void Delete(int Index);
  void Clear() { FItems.clear(); }
  void Assign(const TStringList& Source) { FItems = Source.FItems; }
  void AddStrings(const TStringList& Source);
  // Lines joined with CR LF after each, as the class library's Text property gives them.
  std::string Text() const;
  const std::vector<std::string>& Items() const { return FItems; }
  bool operator==(const TStringList&) const = default;

private:
  void Check(int Index) const;
  std::vector<std::string> FItems;
};

// Creation of persistent classes by name.
using TPersistentFactory = std::function<std::unique_ptr<TPersistent>()>;
void RegisterClass(const std::string& ClassName, TPersistentFactory Factory);
void UnregisterClass(const std::string& ClassName);
// nullptr when the name is not registered.
std::unique_ptr<TPersistent> CreateRegisteredClass(const std::string& ClassName);
bool IsClassRegistered(const std::string& ClassName);

} // namespace Platform
