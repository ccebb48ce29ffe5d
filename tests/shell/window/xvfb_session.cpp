/*
 * Runs an Xvfb server as a child process and inspects its windows through Xlib. The constructor
 * forks the server, learns its display number through a pipe and opens `display_`, which the other
 * requests use; the destructor closes that connection before ending the server. Window contents
 * are read as images fetched from the server and examined pixel by pixel. X errors are ignored, so
 * a window that has gone shows up as a failed request, which the reading methods turn into a
 * skipped entry, false or -1.
 */
#include "xvfb_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace tarvo::testing {
namespace {

// Reads byte by byte, so nothing after the newline is taken from the pipe. The timeout applies to
// each wait for a byte, not to the whole line. On timeout, end of file or error it answers what
// has arrived so far, which is empty when the server exits without writing.
std::string read_line(int fd, int timeout_ms) {
  std::string line;
  char c;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return line;
    if (read(fd, &c, 1) != 1 || c == '\n') return line;
    line += c;
  }
}

// Windows come and go while a test looks at them; one that vanished between
// listing and asking is simply skipped (Xlib's default handler would exit).
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Prefers the UTF-8 _NET_WM_NAME and falls back to the older WM_NAME, which XFetchName reads, when
// a window does not have it.
std::string window_title(Display* display, Window window) {
  const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  // The length 1024 counts 32-bit units, so up to 4096 bytes of title are read. A missing property
  // still answers Success, with `data` left null, hence both checks.
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success && data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

bool has_decorations(Display* display, Window window) {
  // Only a client asking for no frame sets Motif hints with decorations 0.
  const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", True);
  // Looked up without creating it: None means that no client has used the atom on this server, so
  // no window can carry the hint.
  if (motif == None) return true;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool decorated = true;
  if (XGetWindowProperty(display, window, motif, 0, 5, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) == Success && data) {
    // Xlib hands out format-32 properties as an array of long, even where long has 64 bits, so
    // reading them as 32-bit integers would pick the wrong fields.
    const auto* hints = reinterpret_cast<unsigned long*>(data);
    // Bit 2 of the flags says that the decorations field, hints[2], is meant to be used. Flags 2
    // with decorations 0 gives false; flags 0 with decorations 0 leaves the window decorated.
    if (count >= 3 && (hints[0] & 2) && hints[2] == 0) decorated = false;
    XFree(data);
  }
  return decorated;
}

}  // namespace

XvfbSession::XvfbSession() {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    // With -displayfd the server picks a free display number itself and writes it to the pipe when
    // it is ready, so sessions running side by side do not collide. The write end stays open
    // across exec for this.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    // Reached when exec fails. _exit skips the exit handlers copied from the test process, and the
    // closed pipe gives the parent an empty line.
    _exit(127);
  }
  // The parent must drop its own write end, or a server that dies early would not show as end of
  // file and the full 15 s would pass.
  close(fds[1]);
  const std::string number = read_line(fds[0], 15000);
  close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  name_ = ":" + number;
  display_ = XOpenDisplay(name_.c_str());
  if (!display_) throw std::runtime_error("cannot open " + name_);
  XSetErrorHandler(ignore_x_error);
}

XvfbSession::~XvfbSession() {
  // Closed while the server still runs; waitpid below then collects the child so that no zombie
  // stays behind.
  if (display_) XCloseDisplay(display_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::vector<WindowInfo> XvfbSession::windows_titled(const std::string& title) {
  std::vector<WindowInfo> found;
  Window root_return, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count)) return found;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    // Skips windows that vanished since the listing and those not mapped on the screen.
    if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    WindowInfo info{children[i], window_title(display_, children[i]), attributes.width, attributes.height};
    if (info.title != title) continue;
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(display_, children[i], &hints, &supplied) && (hints.flags & PMinSize) &&
        (hints.flags & PMaxSize)) {
      // A fixed size is expressed as equal minimum and maximum: 800x600 for both gives false.
      // Without both hints the default true stays.
      info.resizable = hints.min_width != hints.max_width || hints.min_height != hints.max_height;
    }
    info.decorated = has_decorations(display_, children[i]);
    found.push_back(info);
  }
  if (children) XFree(children);
  return found;
}

// Compares every second pixel in both directions with the top left one and stops at the first
// difference.
bool XvfbSession::shows_content(Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes)) return false;
  XImage* image = XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) return false;
  const unsigned long first = XGetPixel(image, 0, 0);
  bool varied = false;
  for (int y = 0; y < attributes.height && !varied; y += 2) {
    for (int x = 0; x < attributes.width && !varied; x += 2) varied = XGetPixel(image, x, y) != first;
  }
  XDestroyImage(image);
  return varied;
}

long XvfbSession::pixels_unlike(Window window, int x, int y, int width, int height, unsigned long rgb) {
  if (width <= 0 || height <= 0) return 0;
  // The server refuses a rectangle that reaches outside the window, which ends in -1, so callers
  // cut it to the window first. An empty rectangle was answered with 0 above.
  XImage* image = XGetImage(display_, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (!image) return -1;
  long count = 0;
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const unsigned long pixel = XGetPixel(image, column, row);
      // The masks drop bits outside the three colour channels before comparing: 0xff1e1e1e becomes
      // 0x1e1e1e. Comparing with 0xRRGGBB relies on the 24-bit screen the constructor asks for.
      if ((pixel & (image->red_mask | image->green_mask | image->blue_mask)) != rgb) ++count;
    }
  }
  XDestroyImage(image);
  return count;
}

bool XvfbSession::save_screenshot(Window window, const std::filesystem::path& png) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes)) return false;
  XImage* image = XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) return false;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, attributes.width, attributes.height);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      // Rows may be padded, so a row starts at y * stride and not at y * width * 3.
      guchar* out = pixels + y * stride + x * 3;
      // The shifts fit the 0xRRGGBB layout: 0x1e2f40 becomes the bytes 1e, 2f and 40.
      out[0] = (pixel & image->red_mask) >> 16;
      out[1] = (pixel & image->green_mask) >> 8;
      out[2] = pixel & image->blue_mask;
    }
  }
  XDestroyImage(image);
  std::filesystem::create_directories(png.parent_path());
  const bool saved = gdk_pixbuf_save(pixbuf, png.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

// Asks the client to close the window and does not destroy it; the client decides what to do.
void XvfbSession::request_close(Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  // No reply is awaited, so without the flush the event could stay in Xlib's output buffer.
  XFlush(display_);
}

}  // namespace tarvo::testing
