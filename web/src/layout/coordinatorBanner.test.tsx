import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { noteCoordinatorOutcome } from '../model/coordinatorReach';
import { COORDINATOR_UNREACHABLE, CoordinatorBanner } from './CoordinatorBanner';

afterEach(() => {
  noteCoordinatorOutcome('list_my_agents', null);
  cleanup();
});

describe('the coordinator banner', () => {
  it('says once that the workspace is out of reach, and goes when it answers', () => {
    render(<CoordinatorBanner />);
    expect(screen.queryByTestId('coordinator-banner')).toBeNull();
    act(() => noteCoordinatorOutcome('me_presence', "Couldn't connect to server: Failed to connect to 127.0.0.1 port 41919"));
    expect(screen.getAllByText(COORDINATOR_UNREACHABLE)).toHaveLength(1);
    act(() => noteCoordinatorOutcome('list_rooms', null));
    expect(screen.queryByTestId('coordinator-banner')).toBeNull();
  });
});
