// Runs before the page's modules so the first paint already uses the right
// colour scheme. The page frame takes over once it has booted.
(function () {
  try {
    var dark = window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches;
    var root = document.documentElement;
    root.classList.toggle('dark', !!dark);
    root.style.colorScheme = dark ? 'dark' : 'light';
  } catch (e) {
    /* no preference available: keep the light scheme */
  }
})();
