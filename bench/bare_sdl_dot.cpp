// The peer of the drawing program for the click-to-dot benchmark: the least an SDL2 program can
// do. A white window over the whole display; a left press puts a 2x2 black dot at the pointer
// (the pixels a circle of radius 1 gives in the library) and shows just that rectangle.
// Prints "ready" once the window is shown; ends on SIGTERM or when the window is closed.
#include <SDL.h>

#include <cstdint>
#include <cstdio>

int main(int, char**) {
    // Shared-memory images, as the library uses: the OpenGL path is ten times slower here.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bare_sdl_dot: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Rect b{0, 0, 1024, 768};
    SDL_GetDisplayBounds(0, &b);
    SDL_Window* w = SDL_CreateWindow("bare_sdl_dot", b.x, b.y, b.w, b.h, SDL_WINDOW_SHOWN);
    SDL_Surface* s = w ? SDL_GetWindowSurface(w) : nullptr;
    if (!s) {
        std::fprintf(stderr, "bare_sdl_dot: %s\n", SDL_GetError());
        return 1;
    }
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 255, 255, 255));
    SDL_UpdateWindowSurface(w);
    std::printf("ready\n");
    std::fflush(stdout);

    const Uint32 black = SDL_MapRGB(s->format, 0, 0, 0);
    SDL_Event e;
    while (SDL_WaitEvent(&e)) {
        if (e.type == SDL_QUIT) break;
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED)
            SDL_UpdateWindowSurface(w);
        if (e.type != SDL_MOUSEBUTTONDOWN || e.button.button != SDL_BUTTON_LEFT) continue;
        SDL_Rect dot{e.button.x - 1, e.button.y - 1, 2, 2};
        SDL_Rect clip{0, 0, s->w, s->h};
        if (!SDL_IntersectRect(&dot, &clip, &dot)) continue;
        for (int y = dot.y; y < dot.y + dot.h; ++y) {
            auto* row = reinterpret_cast<std::uint8_t*>(s->pixels) + y * s->pitch;
            for (int x = dot.x; x < dot.x + dot.w; ++x)
                *reinterpret_cast<Uint32*>(row + x * s->format->BytesPerPixel) = black;
        }
        SDL_UpdateWindowSurfaceRects(w, &dot, 1);
    }
    SDL_Quit();
    return 0;
}
