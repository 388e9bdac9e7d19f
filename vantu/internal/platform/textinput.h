// The text input context: the interface through which input methods, dictation and on-screen
// keyboards talk to the focused text control, the state the toolkit hands a surface, and the
// back-end-independent helpers around compositions. Positions count UTF-16 code units of the
// control's text; text itself is UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vantu/internal/platform/types.h"

namespace vantu::platform {

// Start may exceed End; consumers order the range where it matters.
struct TextRange {
  int Start = 0;
  int End = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

struct TextSelection {
  TextRange Range;
  bool Reversed = false;  // the caret is at Start
  int Caret() const { return Reversed ? Range.Start : Range.End; }
};

// Hints for on-screen keyboards; 0 is the platform default for every kind.
using KeyboardKind = std::uint8_t;
using ReturnKeyKind = std::uint8_t;
using CapitalizeKind = std::uint8_t;
using AutocorrectKind = std::uint8_t;
using AutofillKind = std::uint8_t;
struct TextTraits {
  KeyboardKind Keyboard = 0;
  ReturnKeyKind ReturnKey = 0;
  CapitalizeKind Capitalize = 0;
  AutocorrectKind Autocorrect = 0;
  AutofillKind Autofill = 0;
  bool Multiline = false;
  bool Secure = false;
};

// Implemented by the toolkit's text controls, driven by the back end on the main thread.
class TextInputClient {
 public:
  virtual ~TextInputClient() = default;
  struct Bounds {
    RectF Rect;
    TextRange Actual;
    bool OK = false;
  };
  virtual Bounds BoundsForRange(TextRange range) = 0;
  // The position nearest the point, and whether the point hit the control.
  virtual std::pair<int, bool> IndexForPoint(double x, double y) = 0;
  virtual std::optional<TextRange> MarkedRange() = 0;
  // Null range: the composition if any, else the selection. Ends any composition.
  virtual void ReplaceText(const TextRange* range, std::string text) = 0;
  virtual TextSelection Selection() = 0;
  // Replaces like ReplaceText and marks the inserted text; selection is relative to its start.
  virtual void SetMarkedText(const TextRange* range, std::string text, TextRange selection) = 0;
  // The text of the range clamped to the document, and the range actually returned.
  virtual std::pair<std::string, TextRange> TextForRange(TextRange range) = 0;
  virtual void UnmarkText() = 0;
};

// What the toolkit tells the surface after every event and frame.
struct TextInputState {
  bool Active = false;
  RectF Caret;
  std::string Text;  // for simple controls without a client
  int Start = 0;
  int End = 0;
  TextInputClient* Client = nullptr;
  bool NoInputMethod = false;
  TextTraits Traits;
  std::uint32_t ShowKeyboard = 0;
};

// The range of the composition that ended last, so that its committed text replaces it.
class InputComposition {
 public:
  void Reset() { pending_.reset(); }
  void End(TextInputClient& client);
  void Cancel(TextInputClient& client);
  void Replace(TextInputClient& client, const TextRange* range, std::string text);
  const std::optional<TextRange>& pending() const { return pending_; }

 private:
  std::optional<TextRange> pending_;
};

// The byte offset in UTF-8 text at which UTF-16 position n falls; a position inside a
// surrogate pair rounds down to its character, a negative one gives 0.
std::size_t UTF16ByteOffset(std::string_view text, int n);
// The UTF-16 length of UTF-8 text (invalid bytes count as one unit each).
int UTF16Length(std::string_view text);

// The text around the caret as handed to an input method, with the composition cut out.
struct TextContext {
  std::string Text;
  int SelStart = 0;
  int SelEnd = 0;
  int Caret = 0;
  int Start = 0;  // control position of Text's first unit
  int MarkedStart = 0;
  int MarkedEnd = 0;
  bool Cut = false;  // the composition was removed from Text

  struct Span {
    int Start = 0;
    int End = 0;
  };
  // Maps a range the input method chose in Text back to control positions.
  Span Range(int from, int to) const;
};

TextContext clientTextContext(TextInputClient& client, int before, int after);

}  // namespace vantu::platform
