// Sets light or dark colours before the first paint, and keeps them in step
// with the system setting and with other windows of the program. A second
// copy runs inside the page's modules; whichever runs first wins and the
// other does nothing.
(function () {
  if (typeof window === 'undefined' || window.__corvaneAppearance) return;
  var KEY = 'corvane-appearance';
  var QUERY = '(prefers-color-scheme: dark)';
  var COLOURS = { dark: '#191c1a', light: '#f8f5ee' };
  var root = document.documentElement;
  var listeners = [];
  var media = null;
  try {
    media = window.matchMedia ? window.matchMedia(QUERY) : null;
  } catch (e) {
    media = null;
  }

  function valid(v) {
    return v === 'system' || v === 'light' || v === 'dark';
  }
  function read(key) {
    try {
      return window.localStorage.getItem(key);
    } catch (e) {
      return null;
    }
  }
  function write(key, value) {
    try {
      window.localStorage.setItem(key, value);
    } catch (e) {
      /* storage refused: the choice lasts for this window only */
    }
  }

  var preference = 'system';
  var stored = read(KEY);
  if (valid(stored)) {
    preference = stored;
  } else {
    var legacyKey = root.getAttribute('data-corvane-theme-legacy');
    var legacy = legacyKey ? read(legacyKey) : null;
    if (valid(legacy)) {
      preference = legacy;
      write(KEY, legacy);
    }
  }

  function theme() {
    if (preference === 'system') return media && media.matches ? 'dark' : 'light';
    return preference;
  }
  function apply() {
    var t = theme();
    root.classList.toggle('dark', t === 'dark');
    root.classList.toggle('light', t === 'light');
    root.style.colorScheme = t;
    var meta = document.querySelector('meta[name="theme-color"]');
    if (meta) meta.setAttribute('content', COLOURS[t]);
  }
  function notify() {
    var t = theme();
    listeners.slice().forEach(function (fn) {
      try {
        fn(preference, t);
      } catch (e) {
        /* one listener's failure must not stop the others */
      }
    });
  }
  function setPreference(value) {
    if (!valid(value)) return;
    preference = value;
    write(KEY, value);
    apply();
    notify();
  }

  if (media) {
    var onChange = function () {
      if (preference !== 'system') return;
      apply();
      notify();
    };
    if (media.addEventListener) media.addEventListener('change', onChange);
    else if (media.addListener) media.addListener(onChange);
  }
  window.addEventListener('storage', function (event) {
    if (event.key !== null && event.key !== KEY) return;
    var next = event.key === null ? null : event.newValue;
    preference = valid(next) ? next : 'system';
    apply();
    notify();
  });

  window.__corvaneAppearance = {
    getPreference: function () {
      return preference;
    },
    getTheme: theme,
    setPreference: setPreference,
    apply: apply,
    subscribe: function (fn) {
      listeners.push(fn);
      return function () {
        var i = listeners.indexOf(fn);
        if (i >= 0) listeners.splice(i, 1);
      };
    },
    toggle: function () {
      setPreference(theme() === 'dark' ? 'light' : 'dark');
      return theme();
    },
  };
  apply();
})();
