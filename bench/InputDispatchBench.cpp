/* The cost of dispatching one input event through the input manager's listener lists, against the same virtual calls
 * made over a plain vector (the floor any dispatch pays). */

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Input/InputDoubles.hpp"
#include "PlatformSpecific/WindowingLibrary.hpp"

namespace
{
	/* Counts its calls and consumes nothing, so that every event visits every listener. */
	class CountingKeyboardListener final : public Ovl::Input::KeyboardListenerInterface
	{
		public:

			// Every event type this listener does not need keeps its default handling; only the
			// key press is overridden and measured.
			CountingKeyboardListener () noexcept : KeyboardListenerInterface{true, false, false} { }

			bool
			onKeyPress (int32_t key, int32_t /*scancode*/, int32_t /*modifiers*/, bool /*repeat*/) override
			{
				// Adding the key makes the call leave a result that can be read after the loop.
				// GLFW_KEY_A is 65, so ten direct calls with it leave 650 here, not 10.
				m_calls += static_cast< uint64_t >(key);

				return false;
			}

			uint64_t m_calls{0};
	};

	class CountingPointerListener final : public Ovl::Input::PointerListenerInterface
	{
		public:

			CountingPointerListener () noexcept : PointerListenerInterface{true, false, false, false} { }

			bool
			onPointerMove (float x, float y) override
			{
				m_sum += x + y;

				return false;
			}

			float m_sum{0.0F};
	};

	void
	BM_KeyDispatchThroughManager (benchmark::State & state)
	{
		Ovl::Tests::InputHarness harness;
		std::vector< std::unique_ptr< CountingKeyboardListener > > listeners;
		// Declared after the listeners and the harness, so it is destroyed first: each
		// registration ends while its listener and the manager still exist. Keep this order.
		std::vector< Ovl::Base::ScopedRegistration > registrations;

		for ( int64_t index = 0; index < state.range(0); ++index )
		{
			listeners.push_back(std::make_unique< CountingKeyboardListener >());
			// The manager gets the raw pointer. Growth of the vector moves the unique_ptr objects
			// but not the listeners they own, so pointers registered earlier stay valid.
			registrations.push_back(harness.manager().addKeyboardListener(listeners.back().get()));
		}

		for ( auto _ : state )
		{
			harness.manager().dispatchKeyEvent(GLFW_KEY_A, 38, GLFW_PRESS, 0);
		}

		benchmark::DoNotOptimize(listeners.front()->m_calls);
		// One item is one event, whatever the number of listeners: with 100 listeners, an item
		// covers 100 listener calls.
		state.SetItemsProcessed(state.iterations());
	}

	void
	BM_InjectedKeyThroughManager (benchmark::State & state)
	{
		Ovl::Tests::InputHarness harness;
		std::vector< std::unique_ptr< CountingKeyboardListener > > listeners;
		std::vector< Ovl::Base::ScopedRegistration > registrations;

		for ( int64_t index = 0; index < state.range(0); ++index )
		{
			listeners.push_back(std::make_unique< CountingKeyboardListener >());
			registrations.push_back(harness.manager().addKeyboardListener(listeners.back().get()));
		}

		for ( auto _ : state )
		{
			// The setup is the same as in BM_KeyDispatchThroughManager, so a difference between
			// the two rows comes from the entry point and its arguments.
			harness.manager().injectKeyEvent(GLFW_KEY_A, 0, GLFW_PRESS);
		}

		benchmark::DoNotOptimize(listeners.front()->m_calls);
		state.SetItemsProcessed(state.iterations());
	}

	void
	BM_PointerMoveThroughManager (benchmark::State & state)
	{
		Ovl::Tests::InputHarness harness;
		std::vector< std::unique_ptr< CountingPointerListener > > listeners;
		std::vector< Ovl::Base::ScopedRegistration > registrations;

		for ( int64_t index = 0; index < state.range(0); ++index )
		{
			listeners.push_back(std::make_unique< CountingPointerListener >());
			registrations.push_back(harness.manager().addPointerListener(listeners.back().get(), false));
		}

		double x = 0.0;

		for ( auto _ : state )
		{
			harness.manager().dispatchAbsolutePointerPosition(x, 1.0);
			// The position moves by one each time (0, 1, 2), so no event repeats the one before
			// it.
			x += 1.0;
		}

		benchmark::DoNotOptimize(listeners.front()->m_sum);
		state.SetItemsProcessed(state.iterations());
	}

	/* The floor: the same virtual calls over a vector, with no flags, filter, depth or pending changes. */
	void
	BM_KeyVirtualCallsBaseline (benchmark::State & state)
	{
		std::vector< std::unique_ptr< CountingKeyboardListener > > owners;
		// Calls go through the interface pointer on purpose: the listener class is final, so a
		// call through its own type could be bound at compile time and would no longer be a
		// virtual call.
		std::vector< Ovl::Input::KeyboardListenerInterface * > listeners;

		for ( int64_t index = 0; index < state.range(0); ++index )
		{
			owners.push_back(std::make_unique< CountingKeyboardListener >());
			listeners.push_back(owners.back().get());
		}

		for ( auto _ : state )
		{
			for ( auto * listener : listeners )
			{
				if ( listener->onKeyPress(GLFW_KEY_A, 38, 0, false) )
				{
					break;
				}
			}

			// Makes the compiler treat the counters as read after each pass, so it cannot merge
			// the additions of several iterations into one.
			benchmark::ClobberMemory();
		}

		// front() needs at least one listener, which holds because the smallest registered
		// argument is 1.
		benchmark::DoNotOptimize(owners.front()->m_calls);
		state.SetItemsProcessed(state.iterations());
	}
}

// All four benchmarks take the same listener counts, so rows with the same argument can be
// compared directly.
BENCHMARK(BM_KeyDispatchThroughManager)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_InjectedKeyThroughManager)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_PointerMoveThroughManager)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_KeyVirtualCallsBaseline)->Arg(1)->Arg(10)->Arg(100);

BENCHMARK_MAIN();
