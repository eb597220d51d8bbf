/*
 * Supplies assignment between persistent objects, storage of their binary properties, a string
 * list and a registry that creates objects by class name. Assign and AssignTo pass a request from
 * destination to source, and it ends in EConvertError unless an override handles it.
 * WriteProperties and ReadProperties both let the object declare its properties to a collector,
 * then run the collected callbacks themselves. The registry is shared by the whole process and
 * guarded by one mutex, which is released before a factory runs.
 */
#include "platform/Classes.h"

#include <map>
#include <mutex>

#include "platform/Streams.h"

namespace Platform {

// ---- TPersistent ----

void TPersistent::Assign(TPersistent* Source) {
  // The source gets the chance to copy itself into this object. A class that can read certain
  // sources overrides Assign and falls back to this version for the rest.
  if (Source != nullptr) {
    Source->AssignTo(this);
  } else {
    AssignError(nullptr);
  }
}

void TPersistent::AssignTo(TPersistent* Dest) {
  // Neither side knows the other: the destination reports with this object as the source.
  if (Dest == nullptr) {
    throw EConvertError(Format(SAssignError, ClassName().c_str(), "nil"));
  }
  // Called on the destination so that the message names the two classes in the right order, source
  // first.
  Dest->AssignError(this);
}

// An object that declares nothing is stored as the single zero byte that ends the list.
void TPersistent::DefineProperties(TFiler&) {}

void TPersistent::AssignError(TPersistent* Source) {
  const std::string SourceName = Source != nullptr ? Source->ClassName() : "nil";
  throw EConvertError(Format(SAssignError, SourceName.c_str(), ClassName().c_str()));
}

// ---- Binary properties ----

namespace {

struct TBinaryProperty {
  std::string Name;
  std::function<void(TStream&)> ReadData;
  std::function<void(TStream&)> WriteData;
  bool HasData = false;
};

// Only records what is declared. The callbacks are copied and run after DefineProperties has
// returned, so they must not refer to its local variables.
class TPropertyCollector : public TFiler {
public:
  void DefineBinaryProperty(const std::string& Name, const std::function<void(TStream&)>& ReadData,
                            const std::function<void(TStream&)>& WriteData, bool HasData) override {
    Properties.push_back({Name, ReadData, WriteData, HasData});
  }
  std::vector<TBinaryProperty> Properties;
};

void WriteU32(TStream& Stream, std::uint32_t Value) {
  const std::uint8_t Bytes[4] = {static_cast<std::uint8_t>(Value), static_cast<std::uint8_t>(Value >> 8),
                                 static_cast<std::uint8_t>(Value >> 16), static_cast<std::uint8_t>(Value >> 24)};
  Stream.WriteBuffer(Bytes, 4);
}

std::uint32_t ReadU32(TStream& Stream) {
  std::uint8_t Bytes[4];
  Stream.ReadBuffer(Bytes, 4);
  // The top byte is widened to unsigned before the shift, since a value such as 0x80 shifted by 24
  // does not fit a signed int.
  return Bytes[0] | (Bytes[1] << 8) | (Bytes[2] << 16) | (static_cast<std::uint32_t>(Bytes[3]) << 24);
}

} // namespace

void WriteProperties(TPersistent& Object, TStream& Stream) {
  TPropertyCollector Collector;
  Object.DefineProperties(Collector);
  for (const TBinaryProperty& Property : Collector.Properties) {
    if (!Property.HasData || !Property.WriteData) {
      continue;
    }
    // The length is stored in one byte and zero is the end mark, so names must have 1 to 255
    // characters. Properties written before a failure remain in the stream.
    if (Property.Name.empty() || Property.Name.size() > 255) {
      throw EWriteError(SWriteError);
    }
    // The value is built first: its byte count goes in front of it.
    TMemoryStream Value;
    Property.WriteData(Value);
    if (Value.GetSize() > 0xFFFFFFFFLL) {
      throw EWriteError(SWriteError);
    }
    // A property "Data" with 3 bytes takes 12: the length 4, four characters, the count 03 00 00
    // 00 and the three bytes.
    Stream.WriteByte(static_cast<std::uint8_t>(Property.Name.size()));
    Stream.WriteBuffer(Property.Name.data(), static_cast<std::int64_t>(Property.Name.size()));
    WriteU32(Stream, static_cast<std::uint32_t>(Value.GetSize()));
    Value.SaveToStream(Stream);
  }
  Stream.WriteByte(0); // an empty name ends the list
}

void ReadProperties(TPersistent& Object, TStream& Stream) {
  TPropertyCollector Collector;
  Object.DefineProperties(Collector);
  for (;;) {
    const std::uint8_t Length = Stream.ReadByte();
    if (Length == 0) {
      return;
    }
    std::string Name(Length, '\0');
    Stream.ReadBuffer(Name.data(), Length);
    const std::int64_t Count = ReadU32(Stream);
    const TBinaryProperty* Found = nullptr;
    for (const TBinaryProperty& Property : Collector.Properties) {
      // The search runs to the end, so if a name was declared twice the later declaration is used.
      if (Property.Name == Name) {
        Found = &Property;
      }
    }
    if (Found == nullptr || !Found->ReadData) {
      throw EReadError(Format(SUnknownProperty, Name.c_str()));
    }
    // The reader sees exactly the property's bytes, so it can neither overrun nor fall short
    // of the next property. A count the stream cannot back fails before anything is allocated.
    if (Count > Stream.Remaining()) {
      throw EReadError(SReadError);
    }
    TMemoryStream Value;
    Value.SetSize(Count);
    Stream.ReadBuffer(Value.Memory(), Count);
    // Each property is applied as soon as it is read, so an error further on leaves the earlier
    // ones already set on the object.
    Found->ReadData(Value);
  }
}

// ---- TStringList ----

void TStringList::Check(int Index) const {
  if (Index < 0 || Index >= Count()) {
    ListIndexError(Index);
  }
}

const std::string& TStringList::operator[](int Index) const {
  Check(Index);
  return FItems[static_cast<std::size_t>(Index)];
}

std::string& TStringList::operator[](int Index) {
  Check(Index);
  return FItems[static_cast<std::size_t>(Index)];
}

int TStringList::Add(std::string S) {
  FItems.push_back(std::move(S));
  return Count() - 1;
}

void TStringList::Insert(int Index, std::string S) {
  // Index may equal Count, which appends; Check would refuse that position.
  if (Index < 0 || Index > Count()) {
    ListIndexError(Index);
  }
  FItems.insert(FItems.begin() + Index, std::move(S));
}

void TStringList::Delete(int Index) {
  Check(Index);
  FItems.erase(FItems.begin() + Index);
}

void TStringList::AddStrings(const TStringList& Source) {
  if (&Source == this) {
    // Inserting a vector's own range into itself is undefined, as growth can invalidate the
    // iterators being read. Through the copy, a list a, b becomes a, b, a, b.
    const std::vector<std::string> Copy = Source.FItems;
    FItems.insert(FItems.end(), Copy.begin(), Copy.end());
  } else {
    FItems.insert(FItems.end(), Source.FItems.begin(), Source.FItems.end());
  }
}

std::string TStringList::Text() const {
  std::string Result;
  for (const std::string& S : FItems) {
    Result += S;
    // The last line gets its CR LF too, so an empty list gives an empty text while a list of one
    // empty string gives a single CR LF.
    Result += "\r\n";
  }
  return Result;
}

// ---- Class registry ----

namespace {

// Built on first use, so classes can be registered from static initialisers in any order. Callers
// must hold ClassRegistryLock while they use the reference.
std::map<std::string, TPersistentFactory>& ClassRegistry() {
  static std::map<std::string, TPersistentFactory> Registry;
  return Registry;
}

std::mutex& ClassRegistryLock() {
  static std::mutex Lock;
  return Lock;
}

} // namespace

void RegisterClass(const std::string& ClassName, TPersistentFactory Factory) {
  const std::lock_guard Guard(ClassRegistryLock());
  // Registering a name again replaces its factory.
  ClassRegistry()[ClassName] = std::move(Factory);
}

void UnregisterClass(const std::string& ClassName) {
  const std::lock_guard Guard(ClassRegistryLock());
  ClassRegistry().erase(ClassName);
}

std::unique_ptr<TPersistent> CreateRegisteredClass(const std::string& ClassName) {
  TPersistentFactory Factory;
  {
    const std::lock_guard Guard(ClassRegistryLock());
    const auto& Registry = ClassRegistry();
    const auto It = Registry.find(ClassName);
    // An empty factory is treated like a missing name, since calling it would throw.
    if (It == Registry.end() || !It->second) {
      return nullptr;
    }
    // Copied under the lock, so the factory stays valid even if another thread unregisters the
    // class before it is called.
    Factory = It->second;
  }
  // Outside the lock: a constructor may well look up or register classes itself.
  return Factory();
}

bool IsClassRegistered(const std::string& ClassName) {
  const std::lock_guard Guard(ClassRegistryLock());
  // Looks at the name alone, so an entry with an empty factory counts as registered here.
  return ClassRegistry().count(ClassName) != 0;
}

} // namespace Platform
