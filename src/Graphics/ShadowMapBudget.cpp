/*
 * Decides how many bytes of shadow maps a scene may hold and hands them out light by light. A
 * total is derived from a setting and the device's heaps, or set directly; each charge then plans
 * the largest side that fits in what is left, adds its bytes to the ledger and returns a token
 * that takes them off again. The ledger sits behind a shared pointer that the tokens also hold, so
 * a refund works after the budget object is gone. Its mutex guards the fields shared between
 * threads, and messages are traced after the lock is released.
 */
#include "ShadowMapBudget.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "Tracer.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		constexpr uint64_t MebiByte{1024ULL * 1024ULL};

		/** @brief The bytes in MiB to a tenth, without a decimal when whole ("384", "9.6", "0.3"). */
		[[nodiscard]]
		std::string
		toMiB (uint64_t bytes)
		{
			// Rounding is done on tenths, so the integer part and the digit come from one number:
			// 262144 bytes are 2.5 tenths, rounded to 3, giving "0.3".
			const auto tenths = static_cast< uint64_t >(std::llround(static_cast< double >(bytes) * 10.0 / static_cast< double >(MebiByte)));
			auto text = std::to_string(tenths / 10);

			if ( tenths % 10 != 0 )
			{
				text += '.';
				text += static_cast< char >('0' + tenths % 10);
			}

			return text;
		}
	}

	// The lower of the setting and the heap share wins: a setting of 512 MiB gives 512 MiB on an 8
	// GiB heap (share 2 GiB), but 256 MiB on a 1 GiB heap.
	uint64_t
	shadowMapBudgetBytes (uint64_t settingMiB, std::span< const Vulkan::Device::MemoryHeapBudget > heaps) noexcept
	{
		/* A setting past what 64 bits of bytes hold is as good as no limit of its own. */
		const uint64_t setting = settingMiB > UINT64_MAX / MebiByte ? UINT64_MAX : settingMiB * MebiByte;
		uint64_t largestHeap = 0;

		for ( const auto & heap : heaps )
		{
			if ( heap.deviceLocal )
			{
				// A budget of 0 is read as not reported, and the heap's full size stands in for
				// it.
				largestHeap = std::max(largestHeap, heap.budget > 0 ? heap.budget : heap.heapSize);
			}
		}

		if ( largestHeap == 0 )
		{
			return setting;
		}

		return std::min(setting, largestHeap / ShadowMapHeapShareDivisor);
	}

	ShadowMapGrant
	planShadowMapGrant (uint32_t resolution, uint32_t layerCount, uint64_t remainingBytes) noexcept
	{
		if ( resolution == 0 || layerCount == 0 )
		{
			return {};
		}

		/* The side asked, then its halvings down to the smallest side worth a map (a side asked below it is kept). */
		const uint32_t smallest = std::min(resolution, MinimumShadowMapResolution);

		// Six layers at 4096 need 384 MiB; with 100 MiB left, the next side, 2048, needs 96 MiB
		// and is granted. A side of 300 is tried once, since its half, 150, is below the minimum
		// of 256.
		for ( uint32_t side = resolution; side >= smallest && side > 0; side /= 2 )
		{
			if ( const auto bytes = shadowMapBytes(side, layerCount); bytes <= remainingBytes )
			{
				return {side, bytes};
			}
		}

		return {};
	}

	// Shared by the budget and the refund tokens, which is why the mutex lives here and not in the
	// budget itself.
	struct ShadowMapBudget::Ledger
	{
		mutable std::mutex mutex;
		uint64_t total{0};
		uint64_t used{0};
		/* The setting the total was made from, and its scene, told at the first map asked for. */
		std::optional< uint64_t > settingMiB;
		std::string sceneName;
		bool settingTold{false};
	};

	ShadowMapBudget::ShadowMapBudget (uint64_t totalBytes) noexcept
		: m_ledger{std::make_shared< Ledger >()}
	{
		// No lock is needed, as nothing else can reach the ledger yet. The setting stays empty, so
		// a budget built from bytes alone tells nothing about a setting.
		m_ledger->total = totalBytes;
	}

	void
	ShadowMapBudget::setTotalBytes (uint64_t totalBytes) noexcept
	{
		const std::lock_guard< std::mutex > lock{m_ledger->mutex};

		m_ledger->total = totalBytes;
	}

	void
	ShadowMapBudget::setFromSetting (const std::string & sceneName, uint64_t settingMiB, std::span< const Vulkan::Device::MemoryHeapBudget > heaps) noexcept
	{
		const auto total = shadowMapBudgetBytes(settingMiB, heaps);
		const std::lock_guard< std::mutex > lock{m_ledger->mutex};

		// The bytes in use are left alone: maps already charged still count against the new total.
		// Clearing the told flag lets the next charge report the new setting.
		m_ledger->total = total;
		m_ledger->settingMiB = settingMiB;
		m_ledger->sceneName = sceneName;
		m_ledger->settingTold = false;
	}

	uint64_t
	ShadowMapBudget::totalBytes () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_ledger->mutex};

		return m_ledger->total;
	}

	uint64_t
	ShadowMapBudget::usedBytes () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_ledger->mutex};

		return m_ledger->used;
	}

	ShadowMapBudget::Charge
	ShadowMapBudget::charge (const std::string & lightName, uint32_t resolution, uint32_t layerCount) noexcept
	{
		if ( resolution == 0 || layerCount == 0 )
		{
			return {};
		}

		ShadowMapGrant grant;
		uint64_t total = 0;
		uint64_t left = 0;
		std::optional< uint64_t > settingMiB;
		std::string sceneName;
		bool tellSetting = false;

		{
			// Reading what is left, planning and charging happen under one lock; otherwise two
			// lights could be granted the same bytes.
			const std::lock_guard< std::mutex > lock{m_ledger->mutex};

			total = m_ledger->total;
			// The total may have been lowered under what is already charged; the test keeps the
			// unsigned subtraction from wrapping to a huge remainder.
			left = total > m_ledger->used ? total - m_ledger->used : 0;
			grant = planShadowMapGrant(resolution, layerCount, left);
			m_ledger->used += grant.bytes;
			settingMiB = m_ledger->settingMiB;
			// The flag is taken under the lock, so of several threads charging at once a single
			// one tells the setting.
			tellSetting = settingMiB.has_value() && !m_ledger->settingTold;
			m_ledger->settingTold = m_ledger->settingTold || tellSetting;

			if ( tellSetting )
			{
				sceneName = m_ledger->sceneName;
			}
		}

		/* No shadow maps is the user's choice: said once, the lights not warned about one by one. */
		const bool noShadowMaps = settingMiB == uint64_t{0};

		if ( tellSetting && noShadowMaps )
		{
			TraceInfo{TracerTag} << "Scene '" << sceneName << "' makes no shadow map: the setting \"" << ShadowMapMemoryBudgetKey << "\" is 0 (no shadow maps), its lights cast no shadow.";
		}
		else if ( tellSetting && (*settingMiB > UINT64_MAX / MebiByte || *settingMiB * MebiByte > total) )
		{
			TraceInfo{TracerTag} << "The shadow maps of scene '" << sceneName << "' share " << toMiB(total) << " MiB: the setting \"" << ShadowMapMemoryBudgetKey << "\" asks " << *settingMiB
				<< " MiB, more than the device gives them (a quarter of its largest memory heap).";
		}

		// Covers both a smaller side and a refusal, whose side is 0.
		if ( grant.resolution != resolution && !noShadowMaps )
		{
			TraceWarning warning{TracerTag};

			warning << "The shadow map of light '" << lightName << "' asks " << resolution << " px (" << toMiB(shadowMapBytes(resolution, layerCount)) << " MiB for " << layerCount
				<< " layer(s)) but " << toMiB(left) << " MiB are left of the scene's shadow-map budget of " << toMiB(total) << " MiB (setting \"" << ShadowMapMemoryBudgetKey << "\"): ";

			if ( grant.resolution > 0 )
			{
				warning << "it is made at " << grant.resolution << " px (" << toMiB(grant.bytes) << " MiB).";
			}
			else
			{
				warning << "no map is made, the light casts no shadow.";
			}
		}

		// Nothing was charged, so the refund token stays empty.
		if ( grant.bytes == 0 )
		{
			return {grant.resolution, {}};
		}

		// The token captures the ledger and the bytes, not the budget. The subtraction is capped
		// at what is in use, so the count cannot wrap below 0.
		return {grant.resolution, Base::ScopedRegistration{[ledger = m_ledger, bytes = grant.bytes] {
			const std::lock_guard< std::mutex > lock{ledger->mutex};

			ledger->used -= std::min(bytes, ledger->used);
		}}};
	}
}
