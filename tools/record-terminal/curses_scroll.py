# A curses screen whose middle window scrolls (a scroll region), for curses-scroll.steps.
import curses
import time


def main(screen):
    curses.start_color()
    curses.use_default_colors()
    curses.init_pair(1, curses.COLOR_YELLOW, -1)
    screen.addstr(0, 0, "header", curses.A_REVERSE)
    screen.addstr(20, 0, "footer", curses.A_BOLD)
    screen.refresh()
    window = curses.newwin(15, 60, 2, 4)
    window.scrollok(True)
    window.idlok(True)
    for i in range(50):
        window.addstr("line %d of the window\n" % i, curses.color_pair(i % 2))
        window.refresh()
        time.sleep(0.01 if i != 40 else 1.0)
    time.sleep(5)


curses.wrapper(main)
