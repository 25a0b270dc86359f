#include "PostProcessEffect.hpp"

#include <atomic>

namespace Ovl::Graphics
{
	namespace
	{
		std::atomic< uint64_t > s_nextDirectEffectSerial{1};
	}

	DirectPostProcessEffect::DirectPostProcessEffect () noexcept
		: m_serial{s_nextDirectEffectSerial.fetch_add(1, std::memory_order_relaxed)}
	{

	}
}
