/*
 * Shares samplers between requests whose final descriptions are identical. A request starts from a
 * default description, lets the caller's filler change it, bounds its anisotropy to the device,
 * then turns it into an exact key that is looked up in the map. On a miss the sampler is created
 * and stored. One mutex guards the map, while the description and its key are built outside it.
 */
#include "SamplerCache.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/Sampler.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		// Keys compare floats by bit pattern: 1.0F becomes 0x3F800000. A NaN therefore matches
		// itself, and 0.0F and -0.0F give two keys, which costs at most a duplicate sampler.
		uint64_t
		floatBits (float value) noexcept
		{
			uint32_t bits = 0;
			std::memcpy(&bits, &value, sizeof(bits));

			return bits;
		}

		/** @brief The description every request starts from. */
		VkSamplerCreateInfo
		defaultDescription () noexcept
		{
			VkSamplerCreateInfo createInfo{};
			createInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
			createInfo.magFilter = VK_FILTER_NEAREST;
			createInfo.minFilter = VK_FILTER_NEAREST;
			createInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
			createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT;
			createInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT;
			createInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
			createInfo.mipLodBias = 0.0F;
			createInfo.anisotropyEnable = VK_FALSE;
			createInfo.maxAnisotropy = 1.0F;
			createInfo.compareEnable = VK_FALSE;
			createInfo.compareOp = VK_COMPARE_OP_ALWAYS;
			createInfo.minLod = 0.0F;
			createInfo.maxLod = 1000.0F;
			createInfo.borderColor = VK_BORDER_COLOR_INT_OPAQUE_BLACK;
			createInfo.unnormalizedCoordinates = VK_FALSE;

			return createInfo;
		}

		/** @brief An enabled anisotropy within what the device allows: off without the feature or for a non-finite value, else at least 1. */
		void
		boundAnisotropy (const Vulkan::Device * device, VkSamplerCreateInfo & createInfo) noexcept
		{
			if ( createInfo.anisotropyEnable != VK_TRUE )
			{
				return;
			}

			// The finite test has to come before the comparisons: a NaN fails every one of them
			// and would reach std::min.
			if ( device == nullptr || !device->samplerAnisotropyEnabled() || !std::isfinite(createInfo.maxAnisotropy) )
			{
				createInfo.anisotropyEnable = VK_FALSE;
				// Reset along with the flag because both enter the key: on a device without the
				// feature, requests for 8 and 16 then share one sampler.
				createInfo.maxAnisotropy = 1.0F;
			}
			else if ( createInfo.maxAnisotropy < 1.0F )
			{
				createInfo.maxAnisotropy = 1.0F;
			}
			else
			{
				// With a device limit of 16, a request for 32 becomes 16 and a request for 8 stays
				// 8. Vulkan rejects an enabled value above the limit.
				createInfo.maxAnisotropy = std::min(createInfo.maxAnisotropy, device->physicalDevice()->properties().properties.limits.maxSamplerAnisotropy);
			}
		}
	}

	SamplerCache::SamplerCache (Settings & settings) noexcept
		: m_settings{settings}
	{

	}

	SamplerCache::~SamplerCache () = default;

	void
	SamplerCache::reserve ()
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		m_samplers.reserve(ReservedEntries);
	}

	// Writes the description as a fixed sequence of numbers. When it returns false, the output
	// holds only a partial key and must not be used.
	bool
	SamplerCache::key (const VkSamplerCreateInfo & createInfo, Base::ExactKey & out)
	{
		out.clear();
		out.appendText("VulkanSampler");

		/* The chained structures by content, never by address. */
		std::vector< const VkBaseInStructure * > chain;

		for ( const auto * next = static_cast< const VkBaseInStructure * >(createInfo.pNext); next != nullptr; next = next->pNext )
		{
			// A chain of exactly the maximum length is accepted and one more structure is refused,
			// which also ends a chain that loops back on itself.
			if ( chain.size() == MaxChainedStructures )
			{
				return false;
			}

			chain.push_back(next);
		}

		// The count, then each structure's type, tell how many numbers follow, so chained values
		// cannot be mistaken for the fixed fields after them. Order counts: the same structures
		// chained the other way round give another key.
		out.appendNumber(chain.size());

		for ( const auto * structure : chain )
		{
			out.appendNumber(static_cast< uint64_t >(structure->sType));

			switch ( structure->sType )
			{
				case VK_STRUCTURE_TYPE_SAMPLER_REDUCTION_MODE_CREATE_INFO :
					out.appendNumber(static_cast< uint64_t >(reinterpret_cast< const VkSamplerReductionModeCreateInfo * >(structure)->reductionMode));
					break;

				case VK_STRUCTURE_TYPE_SAMPLER_CUSTOM_BORDER_COLOR_CREATE_INFO_EXT :
				{
					const auto * border = reinterpret_cast< const VkSamplerCustomBorderColorCreateInfoEXT * >(structure);

					// The colour is a union of float and integer forms; its raw 32-bit words cover
					// both.
					for ( const auto component : border->customBorderColor.uint32 )
					{
						out.appendNumber(component);
					}

					out.appendNumber(static_cast< uint64_t >(border->format));
				}
					break;

				default :
					// Skipping an unknown structure would let two different samplers share a key,
					// so the whole description is refused.
					return false;
			}
		}

		// Every field that affects the sampler must be appended here; one left out would make
		// differing requests return the same sampler.
		out.appendNumber(createInfo.flags);
		out.appendNumber(static_cast< uint64_t >(createInfo.magFilter));
		out.appendNumber(static_cast< uint64_t >(createInfo.minFilter));
		out.appendNumber(static_cast< uint64_t >(createInfo.mipmapMode));
		out.appendNumber(static_cast< uint64_t >(createInfo.addressModeU));
		out.appendNumber(static_cast< uint64_t >(createInfo.addressModeV));
		out.appendNumber(static_cast< uint64_t >(createInfo.addressModeW));
		out.appendNumber(floatBits(createInfo.mipLodBias));
		out.appendNumber(createInfo.anisotropyEnable);
		out.appendNumber(floatBits(createInfo.maxAnisotropy));
		out.appendNumber(createInfo.compareEnable);
		out.appendNumber(static_cast< uint64_t >(createInfo.compareOp));
		out.appendNumber(floatBits(createInfo.minLod));
		out.appendNumber(floatBits(createInfo.maxLod));
		out.appendNumber(static_cast< uint64_t >(createInfo.borderColor));
		out.appendNumber(createInfo.unnormalizedCoordinates);

		return true;
	}

	std::shared_ptr< Vulkan::Sampler >
	SamplerCache::get (const std::shared_ptr< Vulkan::Device > & device, const std::string & name, const Filler & filler)
	{
		if ( !filler )
		{
			TraceError{TracerTag} << "The sampler '" << name << "' was requested without a description filler: no sampler.";

			return nullptr;
		}

		auto createInfo = defaultDescription();

		// The filler may change any field. Structures it chains must outlive its call, because
		// key() reads them afterwards. It runs before the lock is taken, so it can use this cache
		// without deadlocking.
		filler(m_settings, createInfo);

		// Done before the key is built, so requests that differ only beyond the device limit meet
		// in one entry.
		boundAnisotropy(device.get(), createInfo);

		Base::ExactKey samplerKey;

		if ( !key(createInfo, samplerKey) )
		{
			TraceError{TracerTag} << "The sampler '" << name << "' chains a structure the sampler cache cannot compare: no sampler.";

			return nullptr;
		}

		// Held from the lookup to the insertion: two threads asking for the same description get
		// one sampler, the second waiting for the first to create it.
		const std::lock_guard< std::mutex > guard{m_lock};

		if ( const auto found = m_samplers.find(samplerKey); found != m_samplers.end() )
		{
			// The name is not part of the key, so a hit returns the sampler under the name of the
			// request that created it.
			return found->second;
		}

		auto sampler = device != nullptr ? std::make_shared< Vulkan::Sampler >(device, createInfo, name) : nullptr;

		if ( sampler == nullptr || !sampler->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create a sampler!";

			return nullptr;
		}

		// Only a created sampler is stored, so a failed request is attempted again next time.
		m_samplers.emplace(std::move(samplerKey), sampler);

		return sampler;
	}

	void
	SamplerCache::clear () noexcept
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		for ( const auto & [description, sampler] : m_samplers )
		{
			// Destroyed explicitly because callers may still share ownership, and emptying the map
			// alone would leave those samplers alive. The GPU must have finished with them, and
			// remaining holders must not use them again.
			sampler->destroyFromHardware();
		}

		m_samplers.clear();
	}

	size_t
	SamplerCache::size () const
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		return m_samplers.size();
	}
}
