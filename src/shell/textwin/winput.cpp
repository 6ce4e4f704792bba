// Input forms: the one interpreter of field formats, and the editor that reads a form.
// Fields are edited in working copies; the callers' buffers are written only when the
// form is accepted, so Esc or an error leaves them exactly as they were.
#include "shell/textwin/winput.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/textwin/textwin.h"
#include "shell/textwin/whelp.h"
#include "shell/textwin/winput_click.h"

namespace {

// One position of a format: a literal shown, or an input position with its rule.
struct Pos {
  bool literal = false;
  char ch = 0;       // the literal, or the code: '*', 'F', 'Y', '#', '<'
  std::string list;  // the characters of a '<...>' code
};

// Parses a format; false when it is malformed or has no input position.
bool parse_format(std::string_view f, std::vector<Pos>& out) {
  out.clear();
  int inputs = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c == '\'' || c == '"') {
      size_t end = f.find(c, i + 1);
      if (end == std::string_view::npos) return false;
      for (size_t k = i + 1; k < end; ++k) out.push_back(Pos{true, f[k], {}});
      i = end;
    } else if (c == '<') {
      size_t end = f.find('>', i + 1);
      if (end == std::string_view::npos || end == i + 1) return false;
      out.push_back(Pos{false, '<', std::string(f.substr(i + 1, end - i - 1))});
      ++inputs;
      i = end;
    } else if (c == '*' || c == 'F' || c == 'Y' || c == '#') {
      out.push_back(Pos{false, c, {}});
      ++inputs;
    } else {
      return false;
    }
  }
  return inputs > 0;
}

bool file_name_char(unsigned char c) {
  return std::isalnum(c) || std::strchr(".:\\!#$%&'()-@^_`{}~", c) != nullptr;
}

// Applies the field's conversion and its position's rule to a typed character; 0 when the
// character is refused there.
int accept_char(const Pos& p, int conv, int c) {
  if (conv == 'U') c = std::toupper(c);
  if (conv == 'L') c = std::tolower(c);
  if (conv == '9' && !(std::isdigit(c) || c == ' ' || c == '-' || c == '.')) return 0;
  // Every position takes a blank: what an empty answer means is the caller's business.
  if (c == ' ') return c;
  switch (p.ch) {
    case '*':
      return (c >= 0x20 && c != 0x7F && c != 0xFF) ? c : 0;
    case 'F':
      return file_name_char(static_cast<unsigned char>(c)) ? c : 0;
    case 'Y':
      c = std::toupper(c);
      return (c == 'Y' || c == 'N') ? c : 0;
    case '#':
      return std::isdigit(c) ? c : 0;
    case '<':
      return p.list.find(static_cast<char>(c)) != std::string::npos ? c : 0;
  }
  return 0;
}

struct Field {
  int wrow = 0, wcol = 0;
  char* buffer = nullptr;
  std::vector<Pos> fmt;
  std::vector<int> input;  // index in fmt of each input position
  int conv = 0, mode = 1;
  InpValid validate = nullptr;
  int help = 0;
  std::string work;        // one character per input position
  bool validated = false;  // passed validation since it last changed

  int width() const { return static_cast<int>(input.size()); }
};

struct Form {
  int fieldattr = 0, textattr = 0;
  std::vector<Field> fields;
  int error = 0;  // a refused winpdef: the form cannot be read
};

std::unique_ptr<Form> g_form;

int fail(int err) {
  winfo.werrno = err;
  return err;
}

void refuse_beep() {
  constexpr kvideo::Note kTone[] = {{880, 40}};
  playtones(kTone);
}

// The editor of one form in the active window.
struct Editor {
  Form& form;
  size_t cur = 0;
  int pos = 0;              // input position of the cursor; width() = after the last
  bool insert = false;
  bool replace_pending = false;  // mode 2: the first printable key replaces the text
  int base_help = 0;
  int handle = 0;  // the form's window

  Field& f() { return form.fields[cur]; }

  void draw(const Field& fl, int attr) {
    size_t k = 0;
    for (size_t i = 0; i < fl.fmt.size(); ++i) {
      const Pos& p = fl.fmt[i];
      int ch = p.literal ? p.ch : fl.work[k++];
      wprintc(fl.wrow, fl.wcol + static_cast<int>(i), attr, static_cast<unsigned char>(ch));
    }
  }

  void place_cursor() {
    const Field& fl = f();
    int col = pos < fl.width() ? fl.input[static_cast<size_t>(pos)]
                               : fl.input.back() + 1;
    WREC* w = winfo.active;
    if (!w) return;
    gotoxy_(w->srow + w->border + fl.wrow, w->scol + w->border + fl.wcol + col);
  }

  void enter(size_t i, int at) {
    draw(f(), form.fieldattr);
    cur = i;
    pos = std::clamp(at, 0, f().width() - 1);
    replace_pending = f().mode == 2;
    whelpcat(f().help != 0 ? f().help : base_help);
    draw(f(), form.textattr);
  }

  // Runs the validation of field i; on refusal the cursor goes where it says.
  bool validate(size_t i) {
    Field& fl = form.fields[i];
    if (fl.validated) return true;
    if (fl.validate) {
      // Room beyond the field: a validation that writes a longer text cannot overrun.
      std::vector<char> scratch(std::max<size_t>(fl.work.size() + 1, 256), '\0');
      std::memcpy(scratch.data(), fl.work.data(), fl.work.size());
      int r = fl.validate(scratch.data());
      scratch.back() = '\0';
      std::string back(scratch.data());
      back.resize(fl.work.size(), ' ');
      fl.work = back;
      // It may have opened windows of its own; the form's window is on top again.
      if (handle != 0) wactiv(handle);
      if (i == cur) draw(fl, form.textattr); else draw(fl, form.fieldattr);
      if (r != 0) {
        if (i != cur) enter(i, r - 1);
        else pos = std::clamp(r - 1, 0, fl.width() - 1);
        replace_pending = false;
        return false;
      }
    }
    fl.validated = true;
    return true;
  }

  void changed() { f().validated = false; }

  // Moves the characters from input position `from` one place left (dir -1, dropping the
  // character at `from`) or right (dir +1, blanking `from`), where each still fits the
  // rule of its new position; otherwise only the character at `from` is blanked.
  void shift(int from, int dir) {
    Field& fl = f();
    std::string w = fl.work;
    int n = fl.width();
    if (dir < 0) {
      for (int k = from; k < n - 1; ++k) w[static_cast<size_t>(k)] = w[static_cast<size_t>(k) + 1];
      w[static_cast<size_t>(n) - 1] = ' ';
    } else {
      for (int k = n - 1; k > from; --k) w[static_cast<size_t>(k)] = w[static_cast<size_t>(k) - 1];
      w[static_cast<size_t>(from)] = ' ';
    }
    for (int k = 0; k < n; ++k) {
      unsigned char c = static_cast<unsigned char>(w[static_cast<size_t>(k)]);
      if (c != ' ' && accept_char(fl.fmt[static_cast<size_t>(fl.input[static_cast<size_t>(k)])],
                                  0, c) != c) {
        w = fl.work;
        w[static_cast<size_t>(from)] = ' ';
        break;
      }
    }
    fl.work = w;
    changed();
  }

  void type(int c) {
    Field& fl = f();
    int at = replace_pending ? 0 : pos;
    int got = at < fl.width()
                  ? accept_char(fl.fmt[static_cast<size_t>(fl.input[static_cast<size_t>(at)])],
                                fl.conv, c)
                  : 0;
    if (got == 0) {
      refuse_beep();  // a refused first key in mode 2 keeps the old text
      return;
    }
    if (replace_pending) {
      fl.work.assign(fl.work.size(), ' ');
      pos = 0;
      replace_pending = false;
      changed();
    }
    if (insert) {
      if (fl.work.back() != ' ') {  // the field is full
        refuse_beep();
        return;
      }
      shift(pos, +1);
    }
    fl.work[static_cast<size_t>(pos)] = static_cast<char>(got);
    ++pos;
    changed();
  }

  int end_pos() const {
    const std::string& w = form.fields[cur].work;
    size_t last = w.find_last_not_of(' ');
    return last == std::string::npos ? 0 : static_cast<int>(last) + 1;
  }

  // Validates every field not yet validated; false leaves the cursor on the refused one.
  bool validate_all() {
    if (!validate(cur)) return false;
    for (size_t i = 0; i < form.fields.size(); ++i)
      if (!validate(i)) return false;
    return true;
  }

  void store() {
    for (Field& fl : form.fields) {
      std::string out = fl.work;
      if (fl.conv == '9') {
        // Numbers are kept right-aligned in their field.
        size_t a = out.find_first_not_of(' ');
        size_t b = out.find_last_not_of(' ');
        std::string digits = a == std::string::npos ? "" : out.substr(a, b - a + 1);
        out = std::string(out.size() - digits.size(), ' ') + digits;
      }
      std::memcpy(fl.buffer, out.data(), out.size());
      fl.buffer[out.size()] = '\0';
      fl.work = out;
      draw(fl, form.fieldattr);
    }
  }

  // The field and input position at screen (row, col); false when no field is there.
  bool field_at(int row, int col, size_t& field, int& at) const {
    const WREC* w = winfo.active;
    if (!w) return false;
    for (size_t i = 0; i < form.fields.size(); ++i) {
      const Field& fl = form.fields[i];
      int r = w->srow + w->border + fl.wrow;
      int c = w->scol + w->border + fl.wcol;
      if (row != r || col < c || col >= c + static_cast<int>(fl.fmt.size())) continue;
      at = 0;
      for (int k = 0; k < fl.width(); ++k)
        if (fl.input[static_cast<size_t>(k)] <= col - c) at = k;
      field = i;
      return true;
    }
    return false;
  }

  int run() {
    base_help = whelpcurr();
    handle = whandle();
    for (Field& fl : form.fields) draw(fl, form.fieldattr);
    cur = 0;
    enter(0, 0);
    ClickWatch clicks;
    clicks.start();
    for (;;) {
      place_cursor();
      unsigned key = menu_getxch();
      // Hot keys and validations may open windows; the form's window is on top again.
      if (handle == 0 || wactiv(handle) != 0) return fail(W_NOACTIVE);
      // With mouse support a left click arrives as Enter: it moves to the place clicked.
      int mrow = 0, mcol = 0;
      if (clicks.clicked(key, mrow, mcol)) {
        size_t field = 0;
        int at = 0;
        if (field_at(mrow, mcol, field, at)) {
          if (field == cur) {
            pos = at;
            replace_pending = false;
          } else if (validate(cur)) {
            enter(field, at);
          }
        }
        draw(f(), form.textattr);
        continue;
      }
      int ch = static_cast<int>(key & 0xFF);
      bool last = cur + 1 == form.fields.size();
      switch (key) {
        case key::Esc:
          if (!winfo.esc) break;
          draw(f(), form.fieldattr);
          return fail(W_ESCPRESS);
        case key::CtrlEnter:
          if (validate_all()) {
            store();
            return 0;
          }
          break;
        case key::Enter:
          if (!validate(cur)) break;
          if (last) {
            if (validate_all()) {
              store();
              return 0;
            }
            break;
          }
          enter(cur + 1, 0);
          break;
        case key::Tab:
        case key::Down:
          if (validate(cur)) enter(last ? 0 : cur + 1, 0);
          break;
        case key::ShiftTab:
        case key::Up:
          if (validate(cur)) enter(cur == 0 ? form.fields.size() - 1 : cur - 1, 0);
          break;
        case key::Left:
          replace_pending = false;
          if (pos > 0) --pos;
          break;
        case key::Right:
          replace_pending = false;
          if (pos < f().width() - 1) ++pos;
          break;
        case key::Home:
          replace_pending = false;
          pos = 0;
          break;
        case key::End:
          replace_pending = false;
          pos = std::min(end_pos(), f().width());
          if (pos == f().width() && insert) pos = f().width() - 1;
          break;
        case key::Ins:
          replace_pending = false;
          insert = !insert;
          break;
        case key::Del:
          replace_pending = false;
          if (pos < f().width()) shift(pos, -1);
          break;
        case key::Backspace:
          replace_pending = false;
          if (pos > 0) shift(--pos, -1);
          break;
        default:
          if (ch >= 0x20) type(ch);
          break;
      }
      draw(f(), form.textattr);
    }
  }
};

// Fills a field's working text from its buffer as its mode says.
void load_field(Field& fl) {
  fl.work.assign(static_cast<size_t>(fl.width()), ' ');
  if (fl.mode == 0 || !fl.buffer) return;
  size_t n = strnlen(fl.buffer, fl.work.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(fl.buffer[i]);
    fl.work[i] = c < 0x20 ? ' ' : static_cast<char>(c);
  }
}

int read_form(std::unique_ptr<Form> form) {
  if (!form) return fail(W_NOINPDEF);
  if (form->error != 0) return fail(form->error);
  if (form->fields.empty()) return fail(W_NOINPDEF);
  if (!winfo.active) return fail(W_NOACTIVE);
  // The buffers are read now, so text put into them after winpdef is what is edited.
  for (Field& fl : form->fields) load_field(fl);
  bool was_visible = kvideo::cursor_visible();
  showcur();
  Editor ed{*form};
  int r = ed.run();
  if (!was_visible) hidecur();
  whelpcat(ed.base_help);
  winfo.werrno = r;
  return r;
}

}  // namespace

int winpbeg(int fieldattr, int textattr) {
  g_form = std::make_unique<Form>();
  g_form->fieldattr = fieldattr;
  g_form->textattr = textattr;
  winfo.werrno = W_NOERROR;
  return 0;
}

int winpdef(int wrow, int wcol, char* buffer, const char* format, int conversion, int mode,
            InpValid validate, int help) {
  if (!g_form) return fail(W_NOINPDEF);
  Field fl;
  if (!buffer || !format || !parse_format(format, fl.fmt) ||
      (conversion != 0 && conversion != 'U' && conversion != 'L' && conversion != '9') ||
      mode < 0 || mode > 2) {
    g_form->error = W_INVFORMT;
    return fail(W_INVFORMT);
  }
  for (size_t i = 0; i < fl.fmt.size(); ++i)
    if (!fl.fmt[i].literal) fl.input.push_back(static_cast<int>(i));
  fl.wrow = wrow;
  fl.wcol = wcol;
  fl.buffer = buffer;
  fl.conv = conversion;
  fl.mode = mode;
  fl.validate = validate;
  fl.help = help;
  g_form->fields.push_back(std::move(fl));
  winfo.werrno = W_NOERROR;
  return 0;
}

int winpread() { return read_form(std::move(g_form)); }

int winputsf(char* buffer, const char* format) {
  WREC* w = winfo.active;
  if (!w) return fail(W_NOACTIVE);
  auto form = std::make_unique<Form>();
  form->fieldattr = w->attr;
  form->textattr = w->attr;
  Field fl;
  if (!buffer || !format || !parse_format(format, fl.fmt)) return fail(W_INVFORMT);
  for (size_t i = 0; i < fl.fmt.size(); ++i)
    if (!fl.fmt[i].literal) fl.input.push_back(static_cast<int>(i));
  fl.wrow = w->row;
  fl.wcol = w->col;
  fl.buffer = buffer;
  fl.mode = 1;
  int row = fl.wrow;
  int end_col = fl.wcol + static_cast<int>(fl.fmt.size());
  int handle = whandle();
  form->fields.push_back(std::move(fl));
  int r = read_form(std::move(form));
  // The window cursor ends after the field, as after any output.
  if (whandle() == handle) wgotoxy(row, end_col);
  winfo.werrno = r;
  return r;
}
