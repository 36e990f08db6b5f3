// Content as the views build it, to fill the document's empty containers: long enough names and
// every list at its largest everyday size.
#pragma once

namespace qlm::ui::test {

// Supplies ready-made markup fragments, one string per container, so that tests can see the
// launcher document filled without running the views that build this content. A test either sets a
// fragment as an element's inner markup, as the key tests do with the top list and the flags, or
// writes it to a file that the viewer loads. State is carried by classes such as on, wait and
// armed, and the targets of clicks by attributes such as page, client and lang-code. Tests rely on
// class order, ids and card order, so an edit here can change focus names or probed pixels.
inline constexpr const char* kSampleNews =
    "<div class=\"np\"><div class=\"np-top\"><span class=\"np-tag t-update\">Update</span>"
    "<span class=\"np-date\">2026-12-18</span></div><div class=\"np-title\">Season VI patch 3: new maps and events"
    "</div><div class=\"np-body\">The Kalima gates open every two hours, the Blood Castle rewards were doubled and "
    "the guild war ladder starts again on Friday evening.</div></div>"
    "<div class=\"np\"><div class=\"np-top\"><span class=\"np-tag t-event\">Event</span>"
    "<span class=\"np-date\">2026-12-15</span></div><div class=\"np-title\">Double experience weekend</div></div>"
    "<div class=\"np\"><div class=\"np-top\"><span class=\"np-tag t-maintenance\">Maintenance</span>"
    "<span class=\"np-date\">2026-12-12</span></div><div class=\"np-title\">Server restart on Tuesday at 06:00</div>"
    "</div><div class=\"nbanner\"><span class=\"nd\"></span><span>Patch 1.0.3 is live: faster loading</span></div>";

// The six members cover the four presence classes online, idle, dnd and offline, with online used
// three times. Only the join button has an id, so it is the one element here that an id lookup can
// find.
inline constexpr const char* kSampleDiscord =
    "<div class=\"dc-head\"><div class=\"dc-badge\">Discord</div><div class=\"dc-name\">Quilmora Community</div></div>"
    "<div class=\"dc-online\"><span class=\"dc-dot\"></span><span>1284 online</span></div><div class=\"dc-members\">"
    "<div class=\"dc-m online\"><span class=\"st\"></span><span>Arwen</span></div>"
    "<div class=\"dc-m idle\"><span class=\"st\"></span><span>KnightOfDawn</span></div>"
    "<div class=\"dc-m dnd\"><span class=\"st\"></span><span>Mirelle</span></div>"
    "<div class=\"dc-m online\"><span class=\"st\"></span><span>Dorvan</span></div>"
    "<div class=\"dc-m offline\"><span class=\"st\"></span><span>Sable</span></div>"
    "<div class=\"dc-m online\"><span class=\"st\"></span><span>Iskra</span></div></div>"
    "<div class=\"dc-join\" id=\"btn-discord\">Join our Discord</div>";

// The value column reads resets, then grand resets: Valkyrie's "42 / 3" matches the 42 and 3 on
// her podium card. The link to all rankings is a span without an id, so a selector for navigation
// anchors with page=rankings does not pick it up.
inline constexpr const char* kSampleTop =
    "<div class=\"ht-head\"><span>Top players</span><span class=\"ht-more\" page=\"rankings\">All rankings</span>"
    "</div><div class=\"ht-row m1\"><span class=\"ht-medal\">1</span><span class=\"ht-name\">Valkyrie</span>"
    "<span class=\"ht-val\">42 / 3</span></div><div class=\"ht-row m2\"><span class=\"ht-medal\">2</span>"
    "<span class=\"ht-name\">Thornmane</span><span class=\"ht-val\">39 / 3</span></div><div class=\"ht-row m3\">"
    "<span class=\"ht-medal\">3</span><span class=\"ht-name\">Sorrowind</span><span class=\"ht-val\">35 / 2</span></div>";

// The screenshot test probes this fragment at fixed pixels: the accent frame of client 1, which is
// on, the red armed close button of client 2, and the close button of client 1, which must not be
// red. Changing the card order, moving the armed class or adding a card can therefore make those
// probes miss. The add button comes last, after the cards.
inline constexpr const char* kSampleParty =
    "<div class=\"pf ingame on\" client=\"1\"><div class=\"cx\" close-client=\"1\" title=\"Close client\">&#215;</div>"
    "<div class=\"pic pic-dk\"></div><div class=\"n\">Valkyrie</div><div class=\"l\">BK · lv 400</div></div>"
    "<div class=\"pf wait\" client=\"2\"><div class=\"cx armed\" close-client=\"2\" title=\"Close client\">Close?</div>"
    "<div class=\"pic pic-none\"><div class=\"wl\"></div><div class=\"sp\"></div></div><div class=\"n\">Logging in"
    "</div><div class=\"l\"><span class=\"wd\"></span>Client #2</div></div>"
    "<div class=\"addpf\" id=\"btn-addclient\">+</div>";

// Shows the same two clients as the party cards, one in game and one waiting with its close button
// armed, but here the close button follows the text and each entry ends with its number. There is
// no add button in this fragment.
inline constexpr const char* kSampleRail =
    "<div class=\"rc ingame on\" client=\"1\"><div class=\"pic pic-dk\"></div><div class=\"txt\"><div class=\"n\">"
    "Valkyrie</div><div class=\"l\">BK · lv 400</div></div><div class=\"cx\" close-client=\"1\" title=\"Close client\">"
    "&#215;</div><div class=\"num\">1</div></div>"
    "<div class=\"rc wait\" client=\"2\"><div class=\"pic pic-none\"><div class=\"wl\"></div><div class=\"sp\"></div>"
    "</div><div class=\"txt\"><div class=\"n\">Selecting character</div><div class=\"l\"><span class=\"wd\"></span>"
    "Client #2</div></div><div class=\"cx armed\" close-client=\"2\" title=\"Close client\">Close?</div>"
    "<div class=\"num\">2</div></div>";

// The rank-class values do not follow the order of the chips: DW comes second with 2 and DK third
// with 1. Find a chip by its attribute, not by its position; 0 stands for all classes.
inline constexpr const char* kSampleChips =
    "<div class=\"chip on\" rank-class=\"0\">All</div><div class=\"chip\" rank-class=\"2\">DW</div>"
    "<div class=\"chip\" rank-class=\"1\">DK</div><div class=\"chip\" rank-class=\"3\">ELF</div>"
    "<div class=\"chip\" rank-class=\"4\">MG</div><div class=\"chip\" rank-class=\"5\">DL</div>"
    "<div class=\"chip\" rank-class=\"6\">SUM</div><div class=\"chip\" rank-class=\"7\">RF</div>";

// The cards stand in the order 2, 1, 3, so the first child is not the winner; p1, p2 and p3 tell
// the places apart. Names, resets and grand resets agree with the top list, so keep both in step
// when editing.
inline constexpr const char* kSamplePodium =
    "<div class=\"pod p2\"><div class=\"pod-art pic-dw\"></div><div class=\"pod-shade\"></div>"
    "<div class=\"pod-medal\">2</div><div class=\"pod-txt\"><div class=\"pod-name\">Thornmane</div>"
    "<div class=\"pod-cls t3\">Grand Master</div><div class=\"pod-stats\"><div class=\"ps\"><b>39</b><i>Resets</i>"
    "</div><div class=\"ps gr\"><b>3</b><i>Grand Resets</i></div><div class=\"ps\"><b>400</b><i>Level</i></div>"
    "</div></div></div>"
    "<div class=\"pod p1\"><div class=\"pod-art pic-dk\"></div><div class=\"pod-shade\"></div>"
    "<div class=\"pod-medal\">1</div><div class=\"pod-txt\"><div class=\"pod-name\">Valkyrie</div>"
    "<div class=\"pod-cls t3\">Blade Master</div><div class=\"pod-stats\"><div class=\"ps\"><b>42</b><i>Resets</i>"
    "</div><div class=\"ps gr\"><b>3</b><i>Grand Resets</i></div><div class=\"ps\"><b>400</b><i>Level</i></div>"
    "</div></div></div>"
    "<div class=\"pod p3\"><div class=\"pod-art pic-elf\"></div><div class=\"pod-shade\"></div>"
    "<div class=\"pod-medal\">3</div><div class=\"pod-txt\"><div class=\"pod-name\">Sorrowind</div>"
    "<div class=\"pod-cls t2\">Muse Elf</div><div class=\"pod-stats\"><div class=\"ps\"><b>35</b><i>Resets</i>"
    "</div><div class=\"ps gr\"><b>2</b><i>Grand Resets</i></div><div class=\"ps\"><b>398</b><i>Level</i></div>"
    "</div></div></div>";

// Ranks start at 4 because the podium already holds 1 to 3. The cells run rank, name, class,
// level, resets, grand resets.
inline constexpr const char* kSampleRows =
    "<div class=\"row-rk\"><div class=\"c-rank\"><span class=\"medal\">4</span></div><div class=\"c-name\">"
    "<div class=\"av pic-mg\"></div><b>Ironvale</b></div><div class=\"c-class t3\">Duel Master</div>"
    "<div class=\"c-lvl\">400</div><div class=\"c-reset\">31</div><div class=\"c-gr\">2</div></div>"
    "<div class=\"row-rk\"><div class=\"c-rank\"><span class=\"medal\">5</span></div><div class=\"c-name\">"
    "<div class=\"av pic-sum\"></div><b>Nightbloom</b></div><div class=\"c-class t2\">Bloody Summoner</div>"
    "<div class=\"c-lvl\">387</div><div class=\"c-reset\">28</div><div class=\"c-gr\">1</div></div>";

// The key test names an element without an id by its tag and class list, and expects "div.flag on"
// as the third Tab stop. Giving the first flag an id or reordering its classes would break that.
// The third flag has no image and shows its language code as text instead.
inline constexpr const char* kSampleFlags =
    "<div class=\"flag on\" lang-code=\"en\" style=\"decorator: image( ../assets/lang/flags/en.png );\" "
    "title=\"English\"></div><div class=\"flag\" lang-code=\"de\" style=\"decorator: image( "
    "../assets/lang/flags/de.png );\" title=\"Deutsch\"></div><div class=\"flag txt\" lang-code=\"eo\" "
    "title=\"Esperanto\">eo</div>";

}  // namespace qlm::ui::test
