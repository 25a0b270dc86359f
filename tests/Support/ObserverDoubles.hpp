#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

#include "Base/Any.hpp"
#include "Base/ObservableTrait.hpp"
#include "Base/ObserverTrait.hpp"

namespace Ovl::Tests
{
	/** @brief An observable of a given class identifier ("TestObservableService" by default). */
	class TestObservable : public Ovl::Base::ObservableTrait
	{
		public:

			explicit TestObservable (std::string_view classIdentifier = "TestObservableService") noexcept
				: m_classUID{getClassUID(classIdentifier)}
			{
			}

			[[nodiscard]]
			uint64_t classUID () const noexcept override { return m_classUID; }

			[[nodiscard]]
			bool is (uint64_t classUID) const noexcept override { return classUID == m_classUID; }

		private:

			uint64_t m_classUID;
	};

	/**
	 * @brief An observer that counts its calls, remembers the last code and sender, and
	 * answers what its reaction returns (true without one). Counters are atomic.
	 */
	class RecordingObserver : public Ovl::Base::ObserverTrait
	{
		public:

			using Reaction = std::function< bool (RecordingObserver &, const Ovl::Base::ObservableTrait *, int32_t, const Ovl::Base::Any &) >;

			RecordingObserver () = default;

			explicit RecordingObserver (Reaction reaction) : m_reaction{std::move(reaction)} { }

			bool
			onNotification (const Ovl::Base::ObservableTrait * observable, int32_t code, const Ovl::Base::Any & data) override
			{
				calls.fetch_add(1, std::memory_order_relaxed);
				lastCode.store(code, std::memory_order_relaxed);
				lastSender.store(observable, std::memory_order_relaxed);

				return m_reaction ? m_reaction(*this, observable, code, data) : true;
			}

			std::atomic_int calls{0};
			std::atomic_int32_t lastCode{-1};
			std::atomic< const Ovl::Base::ObservableTrait * > lastSender{nullptr};

		private:

			Reaction m_reaction;
	};

	/** @brief An object that is both sides at once, to check the self-observation contract. */
	class ObservingObservable final : public TestObservable, public RecordingObserver
	{
	};
}
