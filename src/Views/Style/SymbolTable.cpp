#include "Views/Style/SymbolTable.h"

namespace {

// Symbol names (dotted, as the screens name them) and the Material Icons glyphs that stand for
// them, sorted by name. The comment names the Material icon.
const SymbolGlyph symbolRows[] = {
    {"arrow.down.circle", 0xf181, 0, SymbolShape::plain}, // arrow_circle_down
    {"arrow.down.doc", 0xe2c4, 0, SymbolShape::plain}, // file_download
    {"arrow.left.and.right", 0xe8d4, 0, SymbolShape::plain}, // swap_horiz
    {"arrow.left.arrow.right", 0xea18, 0, SymbolShape::plain}, // sync_alt
    {"arrow.up", 0xe5d8, 0, SymbolShape::plain}, // arrow_upward
    {"arrow.up.forward.square", 0xe89e, 0, SymbolShape::plain}, // open_in_new
    {"arrow.up.left.and.down.right.magnifyingglass", 0xe56b, 0, SymbolShape::plain}, // zoom_out_map
    {"arrow.uturn.backward", 0xe166, 0, SymbolShape::plain}, // undo
    {"arrowtriangle.down.fill", 0xe5c5, 0, SymbolShape::plain}, // arrow_drop_down
    {"backward.end.fill", 0xe045, 0, SymbolShape::plain}, // skip_previous
    {"bell.badge.fill", 0xe7f7, 0, SymbolShape::plain}, // notifications_active
    {"books.vertical", 0xe02f, 0, SymbolShape::plain}, // library_books
    {"burst.fill", 0xe3e7, 0, SymbolShape::plain}, // flash_on
    {"car.fill", 0xe531, 0, SymbolShape::plain}, // directions_car
    {"checkmark", 0xe5ca, 0, SymbolShape::plain}, // check
    {"checkmark.circle", 0xe92d, 0, SymbolShape::plain}, // check_circle_outline
    {"checkmark.circle.fill", 0xe86c, 0, SymbolShape::plain}, // check_circle
    {"checkmark.seal.fill", 0xef76, 0, SymbolShape::plain}, // verified
    {"chevron.down", 0xe5cf, 0, SymbolShape::plain}, // expand_more
    {"chevron.left", 0xe5cb, 0, SymbolShape::plain}, // chevron_left
    {"chevron.up", 0xe5ce, 0, SymbolShape::plain}, // expand_less
    {"circle", 0xe836, 0, SymbolShape::plain}, // radio_button_unchecked
    {"circle.fill", 0xef4a, 0, SymbolShape::plain}, // circle
    {"cloud.rain.fill", 0xebdb, 0, SymbolShape::plain}, // thunderstorm
    {"command", 0xeae7, 0, SymbolShape::plain}, // keyboard_command_key
    {"cpu", 0xe322, 0, SymbolShape::plain}, // memory
    {"cursorarrow", 0xe569, 0, SymbolShape::mirrored}, // near_me
    {"cursorarrow.motionlines", 0xe762, 0, SymbolShape::plain}, // ads_click
    {"desktopcomputer", 0xe30c, 0, SymbolShape::plain}, // desktop_windows
    {"doc.on.doc", 0xe14d, 0, SymbolShape::plain}, // content_copy
    {"door.left.hand.open", 0xeffd, 0, SymbolShape::plain}, // door_front
    {"envelope.fill", 0xe158, 0, SymbolShape::plain}, // mail
    {"exclamationmark.circle", 0xe001, 0, SymbolShape::plain}, // error_outline
    {"exclamationmark.circle.fill", 0xe000, 0, SymbolShape::plain}, // error
    {"exclamationmark.triangle", 0xf083, 0, SymbolShape::plain}, // warning_amber
    {"exclamationmark.triangle.fill", 0xe002, 0, SymbolShape::plain}, // warning
    {"face.smiling.inverse", 0xea22, 0, SymbolShape::plain}, // emoji_emotions
    {"figure.and.child.holdinghands", 0xf1ac, 0, SymbolShape::plain}, // escalator_warning
    {"figure.boxing", 0xea2c, 0, SymbolShape::plain}, // sports_mma
    {"film.fill", 0xe02c, 0, SymbolShape::plain}, // movie
    {"folder.badge.gearshape", 0xe2c8, 0xe8b8, SymbolShape::plain}, // folder_open + settings
    {"folder.fill.badge.gearshape", 0xe2c7, 0xe8b8, SymbolShape::plain}, // folder + settings
    {"g.circle.fill", u'G', 0, SymbolShape::inCircle}, // letter G
    {"gamecontroller.fill", 0xea28, 0, SymbolShape::plain}, // sports_esports
    {"globe", 0xe894, 0, SymbolShape::plain}, // language
    {"hand.tap.fill", 0xe913, 0, SymbolShape::plain}, // touch_app
    {"internaldrive", 0xe1db, 0, SymbolShape::plain}, // storage
    {"internaldrive.fill", 0xe1db, 0, SymbolShape::plain}, // storage
    {"key.fill", 0xe0da, 0, SymbolShape::plain}, // vpn_key
    {"keyboard", 0xe312, 0, SymbolShape::plain}, // keyboard
    {"largecircle.fill.circle", 0xe837, 0, SymbolShape::plain}, // radio_button_checked
    {"link", 0xe157, 0, SymbolShape::plain}, // link
    {"lock.fill", 0xe897, 0, SymbolShape::plain}, // lock
    {"magnifyingglass", 0xe8b6, 0, SymbolShape::plain}, // search
    {"megaphone.fill", 0xef49, 0, SymbolShape::plain}, // campaign
    {"minus", 0xe15b, 0, SymbolShape::plain}, // remove
    {"minus.magnifyingglass", 0xe900, 0, SymbolShape::plain}, // zoom_out
    {"moon.stars.fill", 0xea46, 0, SymbolShape::plain}, // nights_stay
    {"person.3.fill", 0xf233, 0, SymbolShape::plain}, // groups
    {"person.crop.circle", 0xe853, 0, SymbolShape::plain}, // account_circle
    {"person.crop.circle.badge.checkmark", 0xe174, 0, SymbolShape::plain}, // how_to_reg
    {"person.crop.circle.badge.plus", 0xe7fe, 0, SymbolShape::plain}, // person_add
    {"person.crop.circle.badge.questionmark", 0xf106, 0, SymbolShape::plain}, // person_search
    {"person.crop.circle.fill", 0xe853, 0, SymbolShape::plain}, // account_circle
    {"person.fill", 0xe7fd, 0, SymbolShape::plain}, // person
    {"person.wave.2", 0xe91f, 0, SymbolShape::plain}, // record_voice_over
    {"phone.fill", 0xe0cd, 0, SymbolShape::plain}, // phone
    {"play.circle.fill", 0xe038, 0, SymbolShape::plain}, // play_circle_filled
    {"play.fill", 0xe037, 0, SymbolShape::plain}, // play_arrow
    {"plus", 0xe145, 0, SymbolShape::plain}, // add
    {"plus.magnifyingglass", 0xe8ff, 0, SymbolShape::plain}, // zoom_in
    {"plus.square.on.square", 0xe02e, 0, SymbolShape::plain}, // library_add
    {"questionmark.circle", 0xe8fd, 0, SymbolShape::plain}, // help_outline
    {"rectangle.split.3x1", 0xe8f3, 0, SymbolShape::plain}, // view_week
    {"repeat", 0xe040, 0, SymbolShape::plain}, // repeat
    {"scissors", 0xe14e, 0, SymbolShape::plain}, // content_cut
    {"sidebar.left", 0, 0, SymbolShape::sidebar}, // painted
    {"sidebar.right", 1, 0, SymbolShape::sidebar}, // painted, mirrored
    {"slider.horizontal.below.rectangle", 0xe429, 0, SymbolShape::plain}, // tune
    {"sparkle", 0xe3e4, 0, SymbolShape::plain}, // flare
    {"sparkle.magnifyingglass", 0xe2db, 0, SymbolShape::plain}, // travel_explore
    {"sparkles", 0xe65f, 0, SymbolShape::plain}, // auto_awesome
    {"speaker.slash", 0xe04f, 0, SymbolShape::plain}, // volume_off
    {"speaker.slash.fill", 0xe04f, 0, SymbolShape::plain}, // volume_off
    {"speaker.wave.1.fill", 0xe04d, 0, SymbolShape::plain}, // volume_down
    {"speaker.wave.2.fill", 0xe050, 0, SymbolShape::plain}, // volume_up
    {"square.and.arrow.down", 0xe171, 0, SymbolShape::plain}, // save_alt
    {"square.and.arrow.up", 0xe6b8, 0, SymbolShape::plain}, // ios_share
    {"square.and.pencil", 0xe745, 0, SymbolShape::plain}, // edit_note
    {"square.stack.3d.up.fill", 0xe53b, 0, SymbolShape::plain}, // layers
    {"stop.circle.fill", 0xef71, 0, SymbolShape::plain}, // stop_circle
    {"stop.fill", 0xe047, 0, SymbolShape::plain}, // stop
    {"trash", 0xe872, 0, SymbolShape::plain}, // delete
    {"waveform", 0xe1b8, 0, SymbolShape::plain}, // graphic_eq
    {"waveform.circle.fill", 0xe1b8, 0, SymbolShape::inCircle}, // graphic_eq
    {"wind", 0xefd8, 0, SymbolShape::plain}, // air
    {"xmark", 0xe5cd, 0, SymbolShape::plain}, // close
    {"xmark.circle", 0xe888, 0, SymbolShape::plain}, // highlight_off
    {"xmark.circle.fill", 0xe5c9, 0, SymbolShape::plain}, // cancel
};

} // namespace

std::span<const SymbolGlyph> SymbolTable::rows() { return symbolRows; }
