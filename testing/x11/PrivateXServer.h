#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "platform/graphics/Image.h"

struct xcb_connection_t;

namespace sivo::testing {

// An Xvfb of its own on the first free display from 100 up (24-bit, with the
// server's 32-bit visual), started at construction and ended by its pid. Not
// `running()` when Xvfb could not be started or did not answer in time.
class PrivateXServer {
public:
    explicit PrivateXServer(int width = 1280, int height = 800, std::string extraArguments = {});
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool running() const { return pid_ > 0 && !display_.empty(); }
    // ":N".
    const std::string& display() const { return display_; }

    // The screen's pixels in a rectangle of root pixels (opaque; at scale 1).
    Image capture(int x, int y, int width, int height) const;
    // Moves the pointer to a root position and clicks the primary button there
    // (through the XTEST extension, as a real pointer would).
    void click(int x, int y) const;

    // Leaves on the screen the hints a window manager leaves (its supporting window,
    // named `name`) while claiming none of its features, for as long as the server
    // runs. A desktop has a window manager; without one, GTK 4 asks the server for
    // one again in every frame, a round trip each frame waits for. False when the
    // server did not take them.
    bool announceWindowManager(const std::string& name);

private:
    pid_t pid_ = -1;
    std::string display_;
    // The connection that holds the manager's window.
    xcb_connection_t* manager_ = nullptr;
};

// How far a screenshot is from what was drawn (premultiplied, so as it shows over
// the black of an empty screen): the largest and the mean difference of a colour
// channel, 0-255. Images of different sizes are as far apart as can be.
struct PixelDifference {
    int largest = 255;
    double mean = 255;
};
PixelDifference difference(const Image& drawn, const Image& captured);

// Writes the pixels as a PNG file (folders made as needed).
bool savePng(const Image& image, const std::filesystem::path& file);

}  // namespace sivo::testing
