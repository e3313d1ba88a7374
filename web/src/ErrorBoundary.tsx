import { Component, type ErrorInfo, type ReactNode } from 'react';

import { reportUiError } from './signals';

interface State {
  failed: boolean;
}

/** Once a render error reaches it, shows the restart notice until the page reloads. */
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  componentDidCatch(error: unknown, _info: ErrorInfo): void {
    reportUiError('client.ui.unhandled_error', error);
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div role="alert" className="flex min-h-screen h-full items-center justify-center p-6 text-center text-base">
        Something went wrong. Restart Corvane.
      </div>
    );
  }
}
