import { cleanup, render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { afterEach, describe, expect, it } from 'vitest';

import { Button } from './button';

afterEach(cleanup);

// The classes every styled button has always had; a bare one must bring none
// of the look below, only the focus ring and the disabled handling.
const LOOK =
  'inline-flex shrink-0 cursor-pointer items-center justify-center gap-2 whitespace-nowrap rounded-lg font-medium transition-colors select-none ' +
  'focus-visible:ring-offset-2 focus-visible:ring-offset-background disabled:pointer-events-none [&_svg]:pointer-events-none [&_svg]:shrink-0';
const EVERY = 'focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50';
const VARIANTS = {
  default: 'bg-primary text-primary-foreground shadow-sm hover:bg-primary/90',
  secondary: 'bg-secondary text-secondary-foreground hover:bg-secondary/80',
  ghost: 'text-foreground hover:bg-accent hover:text-accent-foreground',
  outline: 'border border-border bg-transparent text-foreground hover:bg-accent hover:text-accent-foreground',
  destructive: 'bg-destructive text-destructive-foreground shadow-sm hover:bg-destructive/90',
} as const;
const SIZES = {
  sm: 'h-8 px-3 text-sm [&_svg]:size-4',
  md: 'h-9 px-4 text-sm [&_svg]:size-4',
  lg: 'h-11 px-6 text-base [&_svg]:size-5',
  icon: 'size-9 [&_svg]:size-[18px]',
} as const;

const classesOf = (el: HTMLElement) => [...el.classList].sort();
const words = (...parts: string[]) => parts.join(' ').split(/\s+/).filter(Boolean).sort();

describe('Button', () => {
  const styled = Object.entries(VARIANTS).flatMap(([variant, look]) => Object.entries(SIZES).map(([size, box]) => ({ variant, size, look, box })));
  it.each(styled)('a $variant button of size $size keeps its look', ({ variant, size, look, box }) => {
    render(
      <Button variant={variant as keyof typeof VARIANTS} size={size as keyof typeof SIZES}>
        Go
      </Button>,
    );
    expect(classesOf(screen.getByRole('button', { name: 'Go' }))).toEqual(words(LOOK, EVERY, look, box));
  });

  it('draws a plain button as a default one of the middle size', () => {
    render(<Button>Go</Button>);
    expect(classesOf(screen.getByRole('button', { name: 'Go' }))).toEqual(words(LOOK, EVERY, VARIANTS.default, SIZES.md));
  });

  it('leaves a bare button to its own classes, which win over the kit’s', () => {
    render(
      <Button variant="bare" className="flex w-full rounded-xl px-3 text-left disabled:opacity-40">
        Row
      </Button>,
    );
    const row = screen.getByRole('button', { name: 'Row' });
    expect(classesOf(row)).toEqual(words('flex w-full rounded-xl px-3 text-left disabled:opacity-40', EVERY.replace('disabled:opacity-50', '')));
  });

  it('is a plain button unless asked to submit, and hands its ref on', () => {
    const ref = createRef<HTMLButtonElement>();
    render(
      <form>
        <Button variant="bare" ref={ref}>
          Plain
        </Button>
        <Button type="submit">Send</Button>
      </form>,
    );
    expect(screen.getByRole('button', { name: 'Plain' }).getAttribute('type')).toBe('button');
    expect(screen.getByRole('button', { name: 'Send' }).getAttribute('type')).toBe('submit');
    expect(ref.current).toBe(screen.getByRole('button', { name: 'Plain' }));
  });

  it('renders its child as the button, with no type of its own', () => {
    render(
      <Button asChild variant="outline">
        <a href="#here">Link</a>
      </Button>,
    );
    const link = screen.getByRole('link', { name: 'Link' });
    expect(link.hasAttribute('type')).toBe(false);
    expect(classesOf(link)).toEqual(words(LOOK, EVERY, VARIANTS.outline, SIZES.md));
  });
});
