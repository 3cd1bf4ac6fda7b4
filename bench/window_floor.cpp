// The floor of the startup benchmark: the least a program can do for the launcher's first frame.
// It makes the same kind of window (SDL2, borderless, 1000 x 650, EGL with an OpenGL ES 3
// context), presents one cleared frame, prints "quillmar: first frame" as the launcher does after
// its first swap, and ends. With --hold it stays, the window open, until it is killed or the window
// is closed: the memory benchmark reads its peak resident set then.
#include <GLES3/gl3.h>
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const bool hold = argc > 1 && std::strcmp(argv[1], "--hold") == 0;
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "no display: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window =
        SDL_CreateWindow("Quillmar window floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1000, 650,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) {
        std::fprintf(stderr, "create window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) {
        std::fprintf(stderr, "OpenGL ES 3 context over EGL: %s\n", SDL_GetError());
        return 1;
    }
    glViewport(0, 0, 1000, 650);
    glClearColor(15 / 255.0f, 15 / 255.0f, 20 / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
    std::fputs("quillmar: first frame\n", stdout);
    std::fflush(stdout);
    for (SDL_Event e; hold && SDL_WaitEvent(&e) != 0;) {
        if (e.type == SDL_QUIT) break;
    }
    std::_Exit(0);
}
