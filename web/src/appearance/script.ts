// The module copy of the blocking appearance script. The same file is served
// as /corvane-appearance.js and runs in the document head; this import runs
// it once more for pages that did not get it there (tests, a missing file).
// The script itself does nothing when the other copy already ran.
import '../../public/corvane-appearance.js';
