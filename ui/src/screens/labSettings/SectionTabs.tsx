// A screen of sections (Lab settings, Settings): a bar of tabs, one section
// shown. The open section is part of the screen's address (?section=tests),
// so a move between sections goes through the router and an editor with
// unsaved edits is asked about first.
import * as Tabs from '@radix-ui/react-tabs';
import { useNavigate, useRouterState } from '@tanstack/react-router';
import { useCallback, type ComponentType, type ReactNode } from 'react';

export interface TabbedSection {
  key: string;
  label: string;
  component: ComponentType;
}

// The section the address names (the first one when it names none), and the
// move that opens another.
export function useOpenSection<S extends TabbedSection>(sections: S[]) {
  const navigate = useNavigate();
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  const search = useRouterState({ select: (s) => s.location.search }) as { section?: unknown };
  const shown: S | undefined = sections.find((s) => s.key === search.section) ?? sections[0];
  const open = useCallback(
    (key: string) => void navigate({ to: pathname, search: { section: key } } as never),
    [navigate, pathname],
  );
  return { shown, open };
}

export function SectionTabs({
  className,
  title,
  sections,
  shown,
  open,
}: {
  className: string;
  title: string;
  sections: TabbedSection[];
  shown: TabbedSection | undefined;
  open: (key: string) => void;
}): ReactNode {
  const Shown = shown?.component;
  return (
    <Tabs.Root className={className} value={shown?.key ?? ''} onValueChange={open}>
      <h1>{title}</h1>
      <Tabs.List className="section-bar" aria-label={`${title} sections`}>
        {sections.map((s) => (
          <Tabs.Trigger key={s.key} value={s.key} className="section-tab">
            {s.label}
          </Tabs.Trigger>
        ))}
      </Tabs.List>
      {shown && Shown ? (
        <Tabs.Content value={shown.key} className="section-panel">
          <Shown />
        </Tabs.Content>
      ) : null}
    </Tabs.Root>
  );
}
