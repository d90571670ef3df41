import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    // Fonts and images stay files: the program serves every one of them.
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    sourcemap: false,
    // The licences of every bundled package, for the Debian package's
    // copyright file.
    license: { fileName: 'licenses.json' },
  },
  server: { port: 5173, strictPort: true },
  test: {
    environment: 'happy-dom',
    include: ['tests/unit/**/*.test.{ts,tsx}'],
    // tsc over the whole project, with the *.test-d.ts files that hold what
    // must not compile: a type error anywhere fails the unit tests.
    typecheck: { enabled: true, include: ['tests/unit/**/*.test-d.ts'], tsconfig: './tsconfig.json' },
    // Screens driven through many steps take longer on a loaded machine.
    testTimeout: 20000,
  },
});
