// The stand-in engine's own small Dart side (scaffolding; see the header).
//
// Offsets: the channel counts in UTF-16 code units, GtkTextBuffer in
// characters. A character above U+FFFF is two units and one character, so
// the reply's ranges are mapped through a table of the text's character
// boundaries in UTF-16 units; the underlines are read back the other way,
// by summing the units of the characters before each tag toggle.
#include "fl_standin_demo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fl_standin_testing.h"
#include "flutter_linux/fl_method_codec.h"
#include "flutter_linux/fl_method_response.h"
#include "flutter_linux/fl_standard_method_codec.h"

// Runs a spell-check demo inside the view: a text area holding a sample text, with a status label
// below it. Each edit bumps a generation counter and schedules one low-priority idle check.
// check_now sends the buffer text and the language tag as a "spellCheck" method call through the
// host, remembering the generation it saw. handle_reply drops any reply for an older generation;
// otherwise it keeps the reported UTF-16 ranges, underlines the matching buffer characters and
// updates the status. fl_standin_demo_stop cuts the demo off from the widgets and the host, and
// dispose also calls it; fl_standin_demo_describe reads the shown state back, converting
// underlines into UTF-16 units.
const char kFlStandinDemoChannel[] = "tessaloom/spell_check";

namespace {

// Used when no locale name yields a usable tag, so a check always has a language to send.
constexpr char kFallbackLanguage[] = "en_US";
// The one tag name is used to create, apply, remove and read back the underlines, so all four stay
// in step.
constexpr char kMisspelledTag[] = "misspelled";

// Three misspellings, one after two characters above U+FFFF.
constexpr char kSampleText[] =
    "This text is checked by the spell-check service on every edit, and "
    "the\nwords it reports get a red wavy underline.\n"
    "\n"
    "Teh quick brown fox jumps over the lazy dgo.\n"
    "Two faces outside the basic plane, \xF0\x9F\x98\x80\xF0\x9F\x98\x8A, "
    "then a mispelled word.\n"
    "\n"
    "Type anywhere to check again.\n";

// Each character's first UTF-16 unit, and the text's length in units at the
// end: utf16_at[i] is where character i starts.
std::vector<int64_t> Utf16Boundaries(const gchar* text) {
  // Example: for the text "a", U+1F600, "b" the result is [0, 1, 3, 4]: the emoji starts at unit 1
  // and takes two units, and the final 4 is the total length.
  std::vector<int64_t> utf16_at;
  int64_t units = 0;
  for (const gchar* p = text; *p != '\0'; p = g_utf8_next_char(p)) {
    utf16_at.push_back(units);
    // Code points above U+FFFF take a surrogate pair in UTF-16, so they count as two units.
    units += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
  }
  // The extra end entry lets an end offset equal to the text's full length map to the position
  // after the last character.
  utf16_at.push_back(units);
  return utf16_at;
}

// The character whose first unit is at or before `unit` (for a start), or at
// or after it (for an end).
gint CharAtOrBefore(const std::vector<int64_t>& utf16_at, int64_t unit) {
  // upper_bound finds the first boundary past `unit`, so the index before it is the character
  // containing `unit`. With [0, 1, 3, 4] and unit 2, which falls inside the emoji, it lands on
  // index 2, and minus one gives character 1.
  auto it = std::upper_bound(utf16_at.begin(), utf16_at.end(), unit);
  return static_cast<gint>(it - utf16_at.begin()) - 1;
}
gint CharAtOrAfter(const std::vector<int64_t>& utf16_at, int64_t unit) {
  // lower_bound finds the first boundary at or past `unit`, so an end inside a surrogate pair
  // rounds up to include the whole character. With [0, 1, 3, 4], unit 2 gives character 2, and
  // unit 3 also gives 2.
  auto it = std::lower_bound(utf16_at.begin(), utf16_at.end(), unit);
  return static_cast<gint>(it - utf16_at.begin());
}

// Looks `key` up in a map value. It returns FALSE, and leaves `*out` untouched, when the key is
// absent or its value is not an integer.
gboolean GetInt(FlValue* map, const char* key, int64_t* out) {
  FlValue* value = fl_value_lookup_string(map, key);
  if (value == nullptr || fl_value_get_type(value) != FL_VALUE_TYPE_INT)
    return FALSE;
  *out = fl_value_get_int(value);
  return TRUE;
}

}  // namespace

// The C++ members, constructed and destroyed with the object.
struct DemoState {
  // The callbacks the demo uses to send calls and to report changes. It is moved in by
  // fl_standin_demo_new and reset to empty by stop.
  FlStandinDemoHost host;
  // The last reply's ranges: start and end pairs, in UTF-16 units.
  std::vector<int64_t> reported;
};

struct _FlStandinDemo {
  GObject parent_instance;

  // GObject allocates instances without running C++ constructors, so this member is built with
  // placement new in init and destroyed explicitly in finalize.
  DemoState state;
  // A standard method codec, created in init and released in dispose; it encodes the calls and
  // decodes the replies.
  FlMethodCodec* codec;
  // The locale-derived tag sent with every check and shown in the status. Owned; freed in
  // finalize.
  gchar* language;
  // Owned by the view once packed; borrowed here until stop.
  GtkWidget* box;
  // Borrowed from the text view. It is set to NULL by stop, which the other functions check for.
  GtkTextBuffer* buffer;
  // Borrowed status label, cleared by stop.
  GtkLabel* status;
  // The id of the pending idle check, or 0 when none is pending. It keeps at most one check
  // queued.
  guint check_source;
  // Counts edits, so that a reply for an older text is not applied.
  guint64 generation;
  // Number of replies that were handled, whatever their outcome.
  int64_t checks;
  // Set when the last reply's result was null, meaning no dictionary is installed for the
  // language.
  gboolean no_dictionary;
  // Once TRUE, no new check is scheduled and late replies are ignored.
  gboolean stopped;
};

G_DEFINE_TYPE(FlStandinDemo, fl_standin_demo, G_TYPE_OBJECT)

gchar* fl_standin_demo_language_tag(const gchar* const* names) {
  // `names` may be NULL or a NULL-terminated list, and the first entry that is not empty, "C" or
  // "POSIX" wins.
  for (const gchar* const* name = names; name != nullptr && *name != nullptr;
       name++) {
    // "de_DE.UTF-8@euro" -> "de_DE".
    g_autofree gchar* tag = g_strndup(*name, strcspn(*name, ".@"));
    // A name such as "@euro" cuts down to an empty tag, so it is skipped along with the
    // locale-neutral names.
    if (tag[0] == '\0' || g_str_equal(tag, "C") || g_str_equal(tag, "POSIX"))
      continue;
    // Stealing hands the string to the caller before g_autofree would free it.
    return g_steal_pointer(&tag);
  }
  // Every return path gives a newly allocated string, which the caller frees.
  return g_strdup(kFallbackLanguage);
}

// Returns the whole buffer as newly allocated UTF-8, hidden characters included, so that its
// character positions match buffer offsets.
static gchar* buffer_text(FlStandinDemo* self) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(self->buffer, &start, &end);
  return gtk_text_buffer_get_text(self->buffer, &start, &end, TRUE);
}

static void set_status(FlStandinDemo* self, const gchar* text) {
  gtk_label_set_text(self->status, text);
}

// Replaces every underline with the given ranges. `ranges` holds start and end pairs in UTF-16
// units of `text`, which are mapped to character offsets before the tag is applied.
static void underline(FlStandinDemo* self,
                      const gchar* text,
                      const std::vector<int64_t>& ranges) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(self->buffer, &start, &end);
  // Old underlines are removed first, so an empty `ranges` leaves the text with no underline at
  // all.
  gtk_text_buffer_remove_tag_by_name(self->buffer, kMisspelledTag, &start,
                                     &end);
  std::vector<int64_t> utf16_at = Utf16Boundaries(text);
  // Ranges are read as pairs; a trailing unpaired value is ignored.
  for (size_t i = 0; i + 1 < ranges.size(); i += 2) {
    int64_t from = ranges[i];
    int64_t to = ranges[i + 1];
    // Ranges that are negative, run past the text's end, or are empty or reversed are skipped
    // without stopping the loop.
    if (from < 0 || to > utf16_at.back() || from >= to)
      continue;
    // The start rounds down and the end rounds up, so a range that cuts a surrogate pair still
    // underlines the whole character.
    gtk_text_buffer_get_iter_at_offset(self->buffer, &start,
                                       CharAtOrBefore(utf16_at, from));
    gtk_text_buffer_get_iter_at_offset(self->buffer, &end,
                                       CharAtOrAfter(utf16_at, to));
    gtk_text_buffer_apply_tag_by_name(self->buffer, kMisspelledTag, &start,
                                      &end);
  }
}

// Finishes the check sent for `generation` with `text`. It decodes `reply` (NULL when nothing
// answers the channel), records any reported ranges, redraws the underlines, sets the status and
// tells the host.
static void handle_reply(FlStandinDemo* self,
                         guint64 generation,
                         const gchar* text,
                         int64_t sent_at,
                         GBytes* reply) {
  // A reply that arrives after stop, or after a newer edit, is dropped. `checks` and the shown
  // state are then left unchanged.
  if (self->stopped || generation != self->generation)
    return;
  // The monotonic clock counts microseconds, so 2500 µs elapsed shows as "2.5 ms".
  double ms = (g_get_monotonic_time() - sent_at) / 1000.0;
  self->checks++;
  // These are reset before the outcome is known, so a failed or odd reply also clears the earlier
  // underlines.
  self->state.reported.clear();
  self->no_dictionary = FALSE;

  g_autofree gchar* status = nullptr;
  g_autoptr(GError) error = nullptr;
  // Decoding is skipped for a NULL reply, which then leaves `response` NULL as well.
  g_autoptr(FlMethodResponse) response =
      reply != nullptr
          ? fl_method_codec_decode_response(self->codec, reply, &error)
          : nullptr;
  FlValue* result = nullptr;
  // The first four branches only set an error status and leave `result` NULL; only a success
  // response reaches the range parsing below.
  if (reply == nullptr) {
    status = g_strdup_printf("%s: no spell-check plug-in answers on %s",
                             self->language, kFlStandinDemoChannel);
  } else if (response == nullptr) {
    status = g_strdup_printf("%s: unreadable reply (%s)", self->language,
                             error->message);
  } else if (FL_IS_METHOD_ERROR_RESPONSE(response)) {
    FlMethodErrorResponse* failure = FL_METHOD_ERROR_RESPONSE(response);
    const gchar* message = fl_method_error_response_get_message(failure);
    status = g_strdup_printf(
        "%s: spellCheck failed with %s%s%s", self->language,
        fl_method_error_response_get_code(failure),
        message != nullptr ? ": " : "", message != nullptr ? message : "");
  } else if (FL_IS_METHOD_NOT_IMPLEMENTED_RESPONSE(response)) {
    status =
        g_strdup_printf("%s: spellCheck is not implemented", self->language);
  } else {
    result = fl_method_success_response_get_result(
        FL_METHOD_SUCCESS_RESPONSE(response));
  }

  // A null result is read as "no dictionary" rather than as an error.
  if (result != nullptr && fl_value_get_type(result) == FL_VALUE_TYPE_NULL) {
    self->no_dictionary = TRUE;
    status = g_strdup_printf(
        "%s: no dictionary installed for this language, nothing checked "
        "\u00b7 last check %.1f ms",
        self->language, ms);
  } else if (result != nullptr &&
             fl_value_get_type(result) == FL_VALUE_TYPE_LIST) {
    // Entries that are not maps, or that lack integer startIndex and endIndex, are skipped, so the
    // count below counts only the ranges that were kept.
    for (size_t i = 0; i < fl_value_get_length(result); i++) {
      FlValue* record = fl_value_get_list_value(result, i);
      int64_t from = 0, to = 0;
      if (fl_value_get_type(record) == FL_VALUE_TYPE_MAP &&
          GetInt(record, "startIndex", &from) &&
          GetInt(record, "endIndex", &to)) {
        self->state.reported.push_back(from);
        self->state.reported.push_back(to);
      }
    }
    // For example, two kept records give count 2 and "2 misspellings", while one gives the
    // singular "misspelling".
    size_t count = self->state.reported.size() / 2;
    status = g_strdup_printf(
        "%s \u00b7 %zu misspelling%s \u00b7 last check "
        "%.1f ms",
        self->language, count, count == 1 ? "" : "s", ms);
  } else if (result != nullptr) {
    status = g_strdup_printf("%s: unexpected reply", self->language);
  }

  // `text` is the text that was sent. Because the generation still matches, no edit has happened
  // since, so it is also the buffer's current text and the offsets line up.
  underline(self, text, self->state.reported);
  set_status(self, status);
  // `changed` may be empty, and is empty after stop.
  if (self->state.host.changed)
    self->state.host.changed();
}

// Sends the current buffer text for checking. The reply is handled later by handle_reply, when the
// host's callback runs.
static void check_now(FlStandinDemo* self) {
  g_autofree gchar* text = buffer_text(self);
  // ["tag", "text"], as the Dart side sends it.
  g_autoptr(FlValue) args = fl_value_new_list();
  fl_value_append_take(args, fl_value_new_string(self->language));
  fl_value_append_take(args, fl_value_new_string(text));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GBytes) message = fl_method_codec_encode_method_call(
      self->codec, "spellCheck", args, &error);
  // On an encoding failure the status shows the error and nothing is sent, so `checks` does not
  // advance.
  if (message == nullptr) {
    set_status(self, error->message);
    return;
  }

  // Captured now, so handle_reply can tell whether the buffer was edited while the call was out.
  guint64 generation = self->generation;
  int64_t sent_at = g_get_monotonic_time();
  // Copied because `text` is freed when this function returns, and the reply may come later.
  std::string sent(text);
  // The reply may come after the demo has stopped; the reference keeps it
  // alive until then, and handle_reply then does nothing.
  self->state.host.send(message, [demo = FL_STANDIN_DEMO(g_object_ref(self)),
                                  generation, sent, sent_at](GBytes* reply) {
    handle_reply(demo, generation, sent.c_str(), sent_at, reply);
    g_object_unref(demo);
  });
}

// The idle source ends after one run. Clearing the id first keeps stop from removing a finished
// source, and lets the next edit schedule a new one.
static gboolean check_cb(gpointer user_data) {
  FlStandinDemo* self = FL_STANDIN_DEMO(user_data);
  self->check_source = 0;
  check_now(self);
  return G_SOURCE_REMOVE;
}

// Checks on an idle after the edit, so that one user action that changes
// the buffer twice (a paste over a selection) costs one check.
static void schedule_check(FlStandinDemo* self) {
  // At most one idle is pending, however many edits arrive before it runs.
  if (self->check_source == 0 && !self->stopped) {
    self->check_source =
        g_idle_add_full(G_PRIORITY_LOW, check_cb, self, nullptr);
  }
}

// Bumping the generation makes any reply still in flight stale before the next check is queued.
static void buffer_changed_cb(FlStandinDemo* self) {
  self->generation++;
  schedule_check(self);
}

// stop can run more than once, and g_clear_object leaves NULL, so a repeated dispose is harmless.
static void fl_standin_demo_dispose(GObject* object) {
  fl_standin_demo_stop(FL_STANDIN_DEMO(object));
  g_clear_object(&FL_STANDIN_DEMO(object)->codec);
  G_OBJECT_CLASS(fl_standin_demo_parent_class)->dispose(object);
}

// The explicit destructor call pairs with the placement new in init; it frees the host's callbacks
// and the range vector.
static void fl_standin_demo_finalize(GObject* object) {
  FlStandinDemo* self = FL_STANDIN_DEMO(object);
  g_free(self->language);
  self->state.~DemoState();
  G_OBJECT_CLASS(fl_standin_demo_parent_class)->finalize(object);
}

static void fl_standin_demo_class_init(FlStandinDemoClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = fl_standin_demo_dispose;
  G_OBJECT_CLASS(klass)->finalize = fl_standin_demo_finalize;
}

static void fl_standin_demo_init(FlStandinDemo* self) {
  new (&self->state) DemoState();
  self->codec = FL_METHOD_CODEC(fl_standard_method_codec_new());
}

// Builds the widgets, packs them into `view` and queues the first check. The returned object holds
// one reference for the caller.
FlStandinDemo* fl_standin_demo_new(FlView* view, FlStandinDemoHost host) {
  FlStandinDemo* self =
      FL_STANDIN_DEMO(g_object_new(fl_standin_demo_get_type(), nullptr));
  // Set before any check can run, because check_now calls host.send.
  self->state.host = std::move(host);
  self->language = fl_standin_demo_language_tag(g_get_language_names());

  GtkWidget* text_view = gtk_text_view_new();
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text_view), GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(text_view), 24);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(text_view), 24);
  gtk_text_view_set_top_margin(GTK_TEXT_VIEW(text_view), 24);
  self->buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_view));
  GdkRGBA red = {0.86, 0.08, 0.08, 1.0};
  // The tag must exist in the buffer's table before underline or describe looks it up by name.
  gtk_text_buffer_create_tag(self->buffer, kMisspelledTag, "underline",
                             PANGO_UNDERLINE_ERROR, "underline-rgba", &red,
                             nullptr);
  // The text is set before the handler is connected, so loading the sample neither bumps the
  // generation nor queues a check; schedule_check at the end queues the first one.
  gtk_text_buffer_set_text(self->buffer, kSampleText, -1);
  GtkTextIter start;
  gtk_text_buffer_get_start_iter(self->buffer, &start);
  gtk_text_buffer_place_cursor(self->buffer, &start);
  g_signal_connect_swapped(self->buffer, "changed",
                           G_CALLBACK(buffer_changed_cb), self);

  // Large enough to read at a glance in a 1280 x 720 window.
  g_autoptr(GtkCssProvider) css = gtk_css_provider_new();
  // The same provider is added to both the text view and the label.
  gtk_css_provider_load_from_data(
      css,
      "textview { font-size: 18pt; }"
      "label { padding: 8px 24px; color: #e8e8e8; font-size: 13pt; }",
      -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(text_view),
                                 GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(scrolled), text_view);
  GtkWidget* status = gtk_label_new("Checking\u2026");
  gtk_label_set_xalign(GTK_LABEL(status), 0.0);
  gtk_label_set_ellipsize(GTK_LABEL(status), PANGO_ELLIPSIZE_END);
  gtk_style_context_add_provider(gtk_widget_get_style_context(status),
                                 GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  self->status = GTK_LABEL(status);

  self->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(self->box), scrolled, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(self->box), status, FALSE, FALSE, 0);
  // The view receives the box; the demo keeps only borrowed pointers to its parts.
  gtk_box_pack_start(GTK_BOX(view), self->box, TRUE, TRUE, 0);
  gtk_widget_show_all(self->box);
  gtk_widget_grab_focus(text_view);

  // The first check runs on a low-priority idle, not inline.
  schedule_check(self);
  return self;
}

// Marks the demo stopped, drops the pending idle and the host, and forgets the widgets. The second
// and later calls return at once.
void fl_standin_demo_stop(FlStandinDemo* self) {
  g_return_if_fail(FL_IS_STANDIN_DEMO(self));
  if (self->stopped)
    return;
  self->stopped = TRUE;
  // The pending idle holds `self` without a reference, so it must be removed here.
  g_clear_handle_id(&self->check_source, g_source_remove);
  // Resetting the host releases its callbacks, so neither send nor changed is called again.
  self->state.host = FlStandinDemoHost();
  if (self->buffer != nullptr) {
    // Disconnects every handler on the buffer whose data is `self`, so edits after stop do not
    // touch the demo.
    g_signal_handlers_disconnect_by_data(self->buffer, self);
    self->buffer = nullptr;
  }
  // Only the pointers are cleared; the widgets stay in the view, which owns them.
  self->status = nullptr;
  self->box = nullptr;
}

// Builds a new map of the demo's state. The first four keys are always present; "text", "status"
// and "underlined" are added only while the buffer is still held.
FlValue* fl_standin_demo_describe(FlStandinDemo* self) {
  FlValue* map = fl_value_new_map();
  fl_value_set_string_take(map, "language",
                           fl_value_new_string(self->language));
  fl_value_set_string_take(map, "checks", fl_value_new_int(self->checks));
  fl_value_set_string_take(map, "no_dictionary",
                           fl_value_new_bool(self->no_dictionary));
  fl_value_set_string_take(
      map, "reported",
      fl_value_new_int64_list(self->state.reported.data(),
                              self->state.reported.size()));
  // After stop the buffer is gone, so the map holds only what the demo keeps itself.
  if (self->buffer == nullptr)
    return map;

  g_autofree gchar* text = buffer_text(self);
  fl_value_set_string_take(map, "text", fl_value_new_string(text));
  fl_value_set_string_take(
      map, "status", fl_value_new_string(gtk_label_get_text(self->status)));

  // Walks the tag's toggles; the UTF-16 position of each is the sum of the
  // units of the characters before it.
  GtkTextTag* tag = gtk_text_tag_table_lookup(
      gtk_text_buffer_get_tag_table(self->buffer), kMisspelledTag);
  // Receives toggle positions in UTF-16 units, alternately the start and end of each underline.
  std::vector<int64_t> underlined;
  GtkTextIter iter;
  gtk_text_buffer_get_start_iter(self->buffer, &iter);
  int64_t units = 0;
  // `offset` (characters) and `p` (a pointer into `text`) advance together, so that `units` counts
  // the units before `offset`.
  gint offset = 0;
  const gchar* p = text;
  // A toggle at the iterator itself is not reported by the walk.
  if (gtk_text_iter_starts_tag(&iter, tag))
    underlined.push_back(0);
  // Each toggle's character offset is reached by walking forward from the previous one, so the
  // text is traversed once. For "a", U+1F600, "b" with the emoji underlined, the toggles at
  // offsets 1 and 2 give 1 and then 1 + 2 = 3.
  while (gtk_text_iter_forward_to_tag_toggle(&iter, tag)) {
    // Walks the characters up to the toggle, adding two units for characters above U+FFFF.
    for (gint target = gtk_text_iter_get_offset(&iter); offset < target;
         offset++, p = g_utf8_next_char(p))
      units += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
    underlined.push_back(units);
  }
  fl_value_set_string_take(
      map, "underlined",
      fl_value_new_int64_list(underlined.data(), underlined.size()));
  return map;
}
