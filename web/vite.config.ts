/// <reference types="vitest/config" />
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

import { buildStamp } from './src/build/stamp.node.mjs';

// The build stamp the page shows in its menus: the package version, the
// commit it was built from and the moment of the build.
const stamp = buildStamp();

// The page is served from the program itself (app://localhost/), so every
// file lives under absolute paths: /index.html, /assets/<name>-<hash>.js.
export default defineConfig({
  base: '/',
  plugins: [react(), tailwindcss()],
  define: {
    __CORVANE_VERSION__: JSON.stringify(stamp.version),
    __CORVANE_COMMIT__: JSON.stringify(stamp.commit),
    __CORVANE_BUILT_AT__: JSON.stringify(stamp.builtAt),
  },
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
    sourcemap: false,
    // Fonts and icons stay files of their own: the policy allows data: fonts,
    // but separate files keep the entry module small.
    assetsInlineLimit: 0,
    rolldownOptions: {
      output: {
        // The entry stays a small boot module; the main view is the
        // application module it preloads, and the libraries a chunk that
        // both share (so neither imports the other back). The lazily loaded
        // windows keep chunks of their own, and so does the terminal emulator,
        // which loads only when the terminal tool first opens, and the media
        // room client with its one adapter, which loads only when a desktop
        // viewer joins a room, and the VNC client with the direct view (a
        // chunk of its own, kept out of the application module), which load
        // only when a direct route is offered.
        codeSplitting: {
          groups: [
            {
              name: 'vnc',
              // The client alone: the direct view's own imports are the page's.
              test: /[\\/]node_modules[\\/]@novnc[\\/]/,
              priority: 3,
            },
            {
              name: 'livekit',
              test: /[\\/](node_modules[\\/](livekit-client|@livekit|machina|sdp-transform|webrtc-adapter|jose|loglevel|typed-emitter|sdp)[\\/]|web[\\/]src[\\/]desktop[\\/]livekitRoom\.ts$)/,
              priority: 3,
            },
            {
              name: 'markdown',
              // The Markdown renderer with the libraries only it uses. It is
              // imported lazily, but in the application module and the shared
              // libraries chunk it loaded with the page, before any reply. What
              // it shares with the page (React, the icons, the plain text a
              // reply shows before it loads) stays with the page.
              test: /[\\/](web[\\/]src[\\/]messages[\\/]markdown[\\/](?!(?:Markdown|plainText)\.tsx$|layOutLater\.ts$)[^\\/]+\.(tsx?|css)$|node_modules[\\/](react-markdown|remark-[^\\/]+|rehype-[^\\/]+|unified|micromark[^\\/]*|mdast-[^\\/]+|hast-[^\\/]+|hastscript|unist-[^\\/]+|vfile[^\\/]*|highlight\.js|lowlight|property-information|space-separated-tokens|comma-separated-tokens|decode-named-character-reference|character-entities[^\\/]*|character-reference-invalid|is-alphanumerical|is-alphabetical|is-decimal|is-hexadecimal|html-url-attributes|devlop|bail|trough|is-plain-obj|zwitch|longest-streak|ccount|markdown-table|trim-lines|web-namespaces|html-void-elements)[\\/])/,
              includeDependenciesRecursively: false,
              priority: 3,
            },
            { name: 'vendor', test: /[\\/]node_modules[\\/](?!@xterm[\\/])/, priority: 2 },
            { name: 'App', test: /[\\/]web[\\/]src[\\/](?!main\.tsx$|index\.css$|standalone[\\/]|desktop[\\/]LocalDesktopView\.tsx$)/, priority: 1 },
          ],
        },
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx,mjs}', 'tooling/**/*.test.mjs'],
    setupFiles: ['src/test/setup.ts'],
    // Whole-page tests render the real root in jsdom; on a two-core machine
    // busy with other suites they take several seconds, and a tight limit
    // then reports a slow machine as a fault. No test waits on the clock.
    testTimeout: 20_000,
    // The same holds for the hooks that load a lazy view's module ahead of its tests.
    hookTimeout: 20_000,
  },
});
