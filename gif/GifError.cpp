/*
 * Maps message ids to UTF-8 texts and raises errors as EInvalidGraphicOperation; the header's int
 * overload of GifError joins the two, looking up the id and throwing its text.
 */
#include "gif/GifError.h"

#include "platform/Exceptions.h"

namespace GifCodec {

const char* LoadStr(int Id) {
  switch (Id) {
    case SGIFVersion: return "Неизвестная версия изображения GIF";
    case SGIFEncodeError: return "Ошибка кодировки данных в формат GIF";
    case SGIFCodeSize: return "Размер кода GIF не принадлежит диапазону от 2 до 9";
    case SWrongGIFColors: return "Неверное число цветов; должно быть степенью числа 2";
    // LoadStr returns the printf placeholder unfilled, so formatting in the byte is left to the
    // caller.
    case SBadGIFExtension: return "Неопределенное расширение GIF: %.2x";
    case SNoGIFData: return "Нет данных для записи в формате GIF";
    case SChangeGIFSize: return "Невозможно изменить размер изображения GIF";
    case SGIFImage: return "CompuServe GIF Image";
    default: return "";
  }
}

void GifError(const std::string& Msg) { throw Platform::EInvalidGraphicOperation(Msg); }

} // namespace GifCodec
