#include "Renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Graphics/RenderTarget/Abstract.hpp"
#include "PrimaryServices.hpp"
#include "Tessaline/Program.hpp"
#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/Sampler.hpp"

/* The program, pipeline and sampler caches: identical GPU objects are built once. */

namespace Ovl::Graphics
{
	namespace
	{
		/** @brief The most structures a sampler description may chain. */
		constexpr size_t MaxChainedSamplerStructures{4};

		uint64_t
		floatBits (float value) noexcept
		{
			uint32_t bits = 0;
			std::memcpy(&bits, &value, sizeof(bits));

			return bits;
		}

		/** @brief Whether two weak pointers share their owner. */
		bool
		sameOwner (const std::weak_ptr< Tessaline::Program > & left, const std::weak_ptr< Tessaline::Program > & right) noexcept
		{
			return !left.owner_before(right) && !right.owner_before(left);
		}
	}

	void
	Renderer::reserveCaches ()
	{
		{
			const std::lock_guard< std::mutex > guard{m_samplerCacheLock};

			m_samplerCache.reserve(50);
		}

		{
			const std::lock_guard< std::mutex > guard{m_pipelineCacheLock};

			m_pipelineCache.reserve(100);
		}

		const std::lock_guard< std::mutex > guard{m_programCacheLock};

		m_programCache.reserve(100);
	}

	std::shared_ptr< Tessaline::Program >
	Renderer::findCachedProgram (const Base::ExactKey & key) const
	{
		const std::lock_guard< std::mutex > guard{m_programCacheLock};

		const auto found = m_programCache.find(key);

		return found != m_programCache.end() ? found->second : nullptr;
	}

	bool
	Renderer::cacheProgram (const Base::ExactKey & key, const std::shared_ptr< Tessaline::Program > & program)
	{
		if ( program == nullptr )
		{
			return false;
		}

		const std::lock_guard< std::mutex > guard{m_programCacheLock};

		if ( !m_programCache.emplace(key, program).second )
		{
			return false;
		}

		m_programsCached.fetch_add(1, std::memory_order_relaxed);

		return true;
	}

	bool
	Renderer::finalizeGraphicsPipeline (const RenderTarget::Abstract & renderTarget, const std::shared_ptr< Tessaline::Program > & program, std::shared_ptr< Vulkan::GraphicsPipeline > & pipeline)
	{
		const auto * framebuffer = renderTarget.framebuffer();

		if ( framebuffer == nullptr )
		{
			TraceError{TracerTag} << "The render target '" << renderTarget.id() << "' has no framebuffer to finalize a pipeline for !";

			return false;
		}

		return this->finalizeGraphicsPipeline(*framebuffer, program, pipeline);
	}

	bool
	Renderer::finalizeGraphicsPipeline (const Vulkan::Framebuffer & framebuffer, const std::shared_ptr< Tessaline::Program > & program, std::shared_ptr< Vulkan::GraphicsPipeline > & pipeline)
	{
		if ( pipeline == nullptr )
		{
			TraceError{TracerTag} << "No graphics pipeline to finalize !";

			return false;
		}

		const auto & renderPass = framebuffer.renderPass();

		if ( renderPass == nullptr || !renderPass->isCreated() )
		{
			TraceError{TracerTag} << "The framebuffer has no created render pass to finalize the pipeline '" << pipeline->name() << "' for !";

			return false;
		}

		const std::shared_ptr< const Vulkan::PipelineLayout > layout = program != nullptr ? program->pipelineLayout() : nullptr;

		/* The render pass by its creation serial and the layout by its content: nothing a destroyed object could hand to a new one. */
		Base::ExactKey key;
		key.reserve(1024);
		key.appendNumber(renderPass->serial());
		key.appendText(pipeline->getKey(VK_NULL_HANDLE));

		if ( layout != nullptr )
		{
			key.appendText(layout->identifier());
		}

		std::vector< std::shared_ptr< Vulkan::GraphicsPipeline > > evicted;
		std::vector< std::weak_ptr< Tessaline::Program > > evictedPrograms;
		bool success = false;

		{
			const std::lock_guard< std::mutex > guard{m_pipelineCacheLock};

			evictedPrograms = this->evictStaleRenderPasses(evicted);

			auto & use = m_renderPassUses[renderPass->serial()];
			use.renderPass = renderPass;

			if ( const auto found = m_pipelineCache.find(key); found != m_pipelineCache.end() )
			{
				pipeline = found->second.pipeline;
				m_pipelineCacheHits.fetch_add(1, std::memory_order_relaxed);
				success = true;
			}
			else if ( pipeline->finalize(renderPass, layout, program != nullptr && program->useTesselation(), false) )
			{
				m_pipelinesBuilt.fetch_add(1, std::memory_order_relaxed);
				use.pipelineKeys.push_back(key);
				m_pipelineCache.emplace(std::move(key), CachedPipeline{pipeline, renderPass->serial()});
				success = true;
			}

			if ( success && program != nullptr )
			{
				const std::weak_ptr< Tessaline::Program > weakProgram{program};

				if ( std::none_of(use.programs.begin(), use.programs.end(), [&weakProgram] (const auto & known) { return sameOwner(known, weakProgram); }) )
				{
					use.programs.push_back(weakProgram);
				}
			}

			if ( use.pipelineKeys.empty() && use.programs.empty() )
			{
				m_renderPassUses.erase(renderPass->serial());
			}
		}

		/* The evicted pipelines may still be recorded in frames in flight: they go after those frames. */
		for ( auto & stale : evicted )
		{
			m_deferredDestructor.retireObject(std::move(stale));
		}

		this->evictPrograms(evictedPrograms);

		return success;
	}

	std::vector< std::weak_ptr< Tessaline::Program > >
	Renderer::evictStaleRenderPasses (std::vector< std::shared_ptr< Vulkan::GraphicsPipeline > > & evicted)
	{
		std::vector< std::weak_ptr< Tessaline::Program > > programs;

		for ( auto useIt = m_renderPassUses.begin(); useIt != m_renderPassUses.end(); )
		{
			const auto renderPass = useIt->second.renderPass.lock();

			if ( renderPass != nullptr && renderPass->isCreated() && renderPass->serial() == useIt->first )
			{
				++useIt;

				continue;
			}

			for ( const auto & key : useIt->second.pipelineKeys )
			{
				if ( const auto found = m_pipelineCache.find(key); found != m_pipelineCache.end() )
				{
					evicted.push_back(std::move(found->second.pipeline));
					m_pipelineCache.erase(found);
				}
			}

			programs.insert(programs.end(), useIt->second.programs.begin(), useIt->second.programs.end());
			useIt = m_renderPassUses.erase(useIt);
		}

		return programs;
	}

	void
	Renderer::evictPrograms (const std::vector< std::weak_ptr< Tessaline::Program > > & programs)
	{
		if ( programs.empty() )
		{
			return;
		}

		const std::lock_guard< std::mutex > guard{m_programCacheLock};

		std::erase_if(m_programCache, [&programs] (const auto & entry) {
			const std::weak_ptr< Tessaline::Program > cached{entry.second};

			return std::any_of(programs.begin(), programs.end(), [&cached] (const auto & stale) { return sameOwner(stale, cached); });
		});
	}

	void
	Renderer::releaseStaleCacheEntries ()
	{
		std::vector< std::shared_ptr< Vulkan::GraphicsPipeline > > evicted;
		std::vector< std::weak_ptr< Tessaline::Program > > programs;

		{
			const std::lock_guard< std::mutex > guard{m_pipelineCacheLock};

			programs = this->evictStaleRenderPasses(evicted);
		}

		for ( auto & stale : evicted )
		{
			m_deferredDestructor.retireObject(std::move(stale));
		}

		this->evictPrograms(programs);
	}

	bool
	Renderer::samplerKey (const VkSamplerCreateInfo & createInfo, Base::ExactKey & key)
	{
		key.clear();
		key.appendText("VulkanSampler");

		/* The chained structures by content, never by address. */
		std::vector< const VkBaseInStructure * > chain;

		for ( const auto * next = static_cast< const VkBaseInStructure * >(createInfo.pNext); next != nullptr; next = next->pNext )
		{
			if ( chain.size() == MaxChainedSamplerStructures )
			{
				return false;
			}

			chain.push_back(next);
		}

		key.appendNumber(chain.size());

		for ( const auto * structure : chain )
		{
			key.appendNumber(static_cast< uint64_t >(structure->sType));

			switch ( structure->sType )
			{
				case VK_STRUCTURE_TYPE_SAMPLER_REDUCTION_MODE_CREATE_INFO :
					key.appendNumber(static_cast< uint64_t >(reinterpret_cast< const VkSamplerReductionModeCreateInfo * >(structure)->reductionMode));
					break;

				case VK_STRUCTURE_TYPE_SAMPLER_CUSTOM_BORDER_COLOR_CREATE_INFO_EXT :
				{
					const auto * border = reinterpret_cast< const VkSamplerCustomBorderColorCreateInfoEXT * >(structure);

					for ( const auto component : border->customBorderColor.uint32 )
					{
						key.appendNumber(component);
					}

					key.appendNumber(static_cast< uint64_t >(border->format));
				}
					break;

				default :
					return false;
			}
		}

		key.appendNumber(createInfo.flags);
		key.appendNumber(static_cast< uint64_t >(createInfo.magFilter));
		key.appendNumber(static_cast< uint64_t >(createInfo.minFilter));
		key.appendNumber(static_cast< uint64_t >(createInfo.mipmapMode));
		key.appendNumber(static_cast< uint64_t >(createInfo.addressModeU));
		key.appendNumber(static_cast< uint64_t >(createInfo.addressModeV));
		key.appendNumber(static_cast< uint64_t >(createInfo.addressModeW));
		key.appendNumber(floatBits(createInfo.mipLodBias));
		key.appendNumber(createInfo.anisotropyEnable);
		key.appendNumber(floatBits(createInfo.maxAnisotropy));
		key.appendNumber(createInfo.compareEnable);
		key.appendNumber(static_cast< uint64_t >(createInfo.compareOp));
		key.appendNumber(floatBits(createInfo.minLod));
		key.appendNumber(floatBits(createInfo.maxLod));
		key.appendNumber(static_cast< uint64_t >(createInfo.borderColor));
		key.appendNumber(createInfo.unnormalizedCoordinates);

		return true;
	}

	std::shared_ptr< Vulkan::Sampler >
	Renderer::getSampler (const std::string & name, const SamplerFiller & filler)
	{
		if ( !filler )
		{
			TraceError{TracerTag} << "The sampler '" << name << "' was requested without a description filler: no sampler.";

			return nullptr;
		}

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

		filler(m_primaryServices.settings(), createInfo);

		if ( createInfo.anisotropyEnable == VK_TRUE )
		{
			if ( m_device == nullptr || !m_device->samplerAnisotropyEnabled() || !std::isfinite(createInfo.maxAnisotropy) )
			{
				createInfo.anisotropyEnable = VK_FALSE;
				createInfo.maxAnisotropy = 1.0F;
			}
			else if ( createInfo.maxAnisotropy < 1.0F )
			{
				createInfo.maxAnisotropy = 1.0F;
			}
			else
			{
				createInfo.maxAnisotropy = std::min(createInfo.maxAnisotropy, m_device->physicalDevice()->properties().properties.limits.maxSamplerAnisotropy);
			}
		}

		Base::ExactKey key;

		if ( !samplerKey(createInfo, key) )
		{
			TraceError{TracerTag} << "The sampler '" << name << "' chains a structure the sampler cache cannot compare: no sampler.";

			return nullptr;
		}

		const std::lock_guard< std::mutex > guard{m_samplerCacheLock};

		if ( const auto found = m_samplerCache.find(key); found != m_samplerCache.end() )
		{
			return found->second;
		}

		auto sampler = m_device != nullptr ? std::make_shared< Vulkan::Sampler >(m_device, createInfo, name) : nullptr;

		if ( sampler == nullptr || !sampler->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create a sampler!";

			return nullptr;
		}

		m_samplerCache.emplace(std::move(key), sampler);

		return sampler;
	}

	std::array< size_t, 3 >
	Renderer::cacheSizes () const
	{
		std::array< size_t, 3 > sizes{};

		{
			const std::lock_guard< std::mutex > guard{m_programCacheLock};

			sizes[0] = m_programCache.size();
		}

		{
			const std::lock_guard< std::mutex > guard{m_pipelineCacheLock};

			sizes[1] = m_pipelineCache.size();
		}

		const std::lock_guard< std::mutex > guard{m_samplerCacheLock};

		sizes[2] = m_samplerCache.size();

		return sizes;
	}

	void
	Renderer::clearCaches () noexcept
	{
		{
			const std::lock_guard< std::mutex > guard{m_samplerCacheLock};

			for ( const auto & [key, sampler] : m_samplerCache )
			{
				sampler->destroyFromHardware();
			}

			m_samplerCache.clear();
		}

		{
			const std::lock_guard< std::mutex > guard{m_pipelineCacheLock};

			for ( const auto & [key, cached] : m_pipelineCache )
			{
				cached.pipeline->destroyFromHardware();
			}

			m_pipelineCache.clear();
			m_renderPassUses.clear();
		}

		const std::lock_guard< std::mutex > guard{m_programCacheLock};

		m_programCache.clear();
	}
}
