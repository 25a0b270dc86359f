#include "RibbonMaterial.hpp"

#include <algorithm>

#include "Graphics/Renderer.hpp"
#include "Graphics/SharedUniformBuffer.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/LayoutManager.hpp"

namespace Ovl::Graphics::Material
{
	RibbonMaterial::RibbonMaterial (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags, const char * label, const char * word, const Color & color, float luminance, const UniformData & initialData) noexcept
		: Interface{serviceProvider, std::move(name), flags}, m_uniformData{initialData}, m_label{label}, m_word{word}, m_color{color}, m_luminance{luminance}
	{
		this->updateRadiance();
	}

	RibbonMaterial::~RibbonMaterial ()
	{
		RibbonMaterial::destroy();
	}

	void
	RibbonMaterial::updateRadiance () noexcept
	{
		m_uniformData[Radiance] = m_color.red() * m_luminance;
		m_uniformData[Radiance + 1] = m_color.green() * m_luminance;
		m_uniformData[Radiance + 2] = m_color.blue() * m_luminance;
	}

	void
	RibbonMaterial::writeData (size_t index, std::initializer_list< float > values)
	{
		{
			const std::lock_guard< std::mutex > lock{m_dataMutex};

			std::ranges::copy(values, m_uniformData.begin() + static_cast< std::ptrdiff_t >(index));
		}

		this->markVideoMemoryDirty();
	}

	void
	RibbonMaterial::writeLight (const Color & color, float luminance)
	{
		{
			const std::lock_guard< std::mutex > lock{m_dataMutex};

			m_color = color;
			m_luminance = std::max(luminance, 0.0F);
			this->updateRadiance();
		}

		this->markVideoMemoryDirty();
	}

	void
	RibbonMaterial::setColor (const Color & color)
	{
		{
			const std::lock_guard< std::mutex > lock{m_dataMutex};

			m_color = color;
			this->updateRadiance();
		}

		this->markVideoMemoryDirty();
	}

	void
	RibbonMaterial::setLuminance (float value)
	{
		{
			const std::lock_guard< std::mutex > lock{m_dataMutex};

			m_luminance = std::max(value, 0.0F);
			this->updateRadiance();
		}

		this->markVideoMemoryDirty();
	}

	RibbonMaterial::Color
	RibbonMaterial::color () const
	{
		const std::lock_guard< std::mutex > lock{m_dataMutex};

		return m_color;
	}

	float
	RibbonMaterial::luminance () const
	{
		const std::lock_guard< std::mutex > lock{m_dataMutex};

		return m_luminance;
	}

	RibbonMaterial::UniformData
	RibbonMaterial::uniformData () const
	{
		const std::lock_guard< std::mutex > lock{m_dataMutex};

		return m_uniformData;
	}

	bool
	RibbonMaterial::load ()
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		return this->setLoadSuccess(true);
	}

	bool
	RibbonMaterial::create (Renderer & renderer, const std::stop_token & /*stopToken*/)
	{
		m_renderer = &renderer;

		const std::string identifier{m_label};

		if ( !this->createElementInSharedBuffer(renderer, identifier) )
		{
			TraceError{m_label} << "Unable to create the data inside the shared uniform buffer '" << identifier << "' for " << m_word << " material '" << this->name() << "' !";

			return false;
		}

		if ( !this->createDescriptorSetLayout(renderer.layoutManager(), identifier) )
		{
			TraceError{m_label} << "Unable to create the descriptor set layout for " << m_word << " material '" << this->name() << "' !";

			return false;
		}

		const auto * uniformBufferObject = m_sharedUniformBuffer->uniformBufferObject(m_uboElementIndex);

		if ( uniformBufferObject == nullptr || !this->createDescriptorSet(renderer, *uniformBufferObject) )
		{
			TraceError{m_label} << "Unable to create the descriptor set for " << m_word << " material '" << this->name() << "' !";

			return false;
		}

		if ( !this->writeEveryRegion() )
		{
			TraceError{m_label} << "Unable to upload the initial data of " << m_word << " material '" << this->name() << "' !";

			return false;
		}

		return true;
	}

	bool
	RibbonMaterial::createElementInSharedBuffer (Renderer & renderer, const std::string & identifier)
	{
		m_sharedUniformBuffer = this->getSharedUniformBuffer(renderer, identifier);

		if ( m_sharedUniformBuffer == nullptr )
		{
			TraceError{m_label} << "Unable to get the shared uniform buffer !";

			return false;
		}

		m_sharedBufferRegistration = m_sharedUniformBuffer->addElement(this, m_uboElementIndex);

		if ( !m_sharedBufferRegistration )
		{
			TraceError{m_label} << "Unable to add the " << m_word << " material to the shared uniform buffer !";

			return false;
		}

		return true;
	}

	bool
	RibbonMaterial::createDescriptorSetLayout (Vulkan::LayoutManager & layoutManager, const std::string & identifier)
	{
		if ( auto existing = layoutManager.getDescriptorSetLayout(identifier); existing != nullptr )
		{
			m_descriptorSetLayout = std::move(existing);

			return true;
		}

		auto layout = layoutManager.prepareNewDescriptorSetLayout(identifier, 0);

		if ( layout == nullptr || !layout->declare({0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}) || !layoutManager.createDescriptorSetLayout(layout) )
		{
			return false;
		}

		m_descriptorSetLayout = layoutManager.getDescriptorSetLayout(identifier);

		return m_descriptorSetLayout != nullptr;
	}

	bool
	RibbonMaterial::createDescriptorSet (Renderer & renderer, const Vulkan::UniformBufferObject & /*uniformBufferObject*/)
	{
		const auto regions = m_sharedUniformBuffer->frameRegionCount();

		if ( !this->acceptsFrameRegions(regions) )
		{
			return false;
		}

		m_descriptorSets.clear();

		for ( uint32_t region = 0; region < regions; ++region )
		{
			auto set = std::make_unique< Vulkan::DescriptorSet >(renderer.descriptorPool(), m_descriptorSetLayout);

			if ( !set->create() )
			{
				TraceError{m_label} << "Unable to create the descriptor set #" << region << " for " << m_word << " material '" << this->name() << "' !";

				return false;
			}

			if ( !set->writeUniformBuffer(0, m_sharedUniformBuffer->getDescriptorInfoForElement(m_uboElementIndex, region)) )
			{
				TraceError{m_label} << "Unable to write the uniform buffer to the descriptor set #" << region << " of " << m_word << " material '" << this->name() << "' !";

				return false;
			}

			m_descriptorSets.emplace_back(std::move(set));
		}

		return true;
	}

	bool
	RibbonMaterial::acceptsFrameRegions (uint32_t regions) const
	{
		if ( regions > MaxFrameRegions )
		{
			TraceError{m_label} << "The shared uniform buffer has " << regions << " frame regions, beyond " << "5 " << "for " << m_word << " material '" << this->name() << "' !";

			return false;
		}

		return true;
	}

	bool
	RibbonMaterial::writeEveryRegion ()
	{
		const std::lock_guard< std::mutex > lock{m_dataMutex};

		m_dirtyRegions.reset(m_sharedUniformBuffer->frameRegionCount());

		for ( uint32_t region = 0; region < m_dirtyRegions.regionCount(); ++region )
		{
			if ( !m_sharedUniformBuffer->writeElementData(m_uboElementIndex, region, m_uniformData.data()) )
			{
				return false;
			}
		}

		return true;
	}

	void
	RibbonMaterial::markVideoMemoryDirty ()
	{
		if ( m_dirtyRegions.markAll() )
		{
			this->requestFlush(m_renderer);
		}
	}

	bool
	RibbonMaterial::updateVideoMemory (uint32_t frameIndex)
	{
		m_dirtyRegions.beginUpdate();

		bool written = true;

		if ( m_dirtyRegions.takeRegion(frameIndex) )
		{
			const std::lock_guard< std::mutex > lock{m_dataMutex};

			written = m_sharedUniformBuffer != nullptr && m_sharedUniformBuffer->writeElementData(m_uboElementIndex, frameIndex, m_uniformData.data());

			/* A region whose write failed stays stale: it is written again when its frame comes back. */
			if ( !written )
			{
				m_dirtyRegions.restoreRegion(frameIndex);
			}
		}

		if ( m_dirtyRegions.endUpdate() )
		{
			this->requestFlush(m_renderer);
		}

		return written;
	}

	uint32_t
	RibbonMaterial::UBOAlignment () const noexcept
	{
		return m_sharedUniformBuffer != nullptr ? m_sharedUniformBuffer->alignedBlockSize() : 0U;
	}

	uint32_t
	RibbonMaterial::UBOOffset () const noexcept
	{
		if ( m_sharedUniformBuffer == nullptr || m_sharedUniformBuffer->elementsPerBank() == 0 )
		{
			return 0;
		}

		return (m_uboElementIndex % m_sharedUniformBuffer->elementsPerBank()) * m_sharedUniformBuffer->alignedBlockSize();
	}

	const Vulkan::DescriptorSet *
	RibbonMaterial::descriptorSet (uint32_t frameIndex) const noexcept
	{
		return frameIndex < m_descriptorSets.size() ? m_descriptorSets[frameIndex].get() : nullptr;
	}

	void
	RibbonMaterial::destroy ()
	{
		m_dirtyRegions.clear();
		m_sharedBufferRegistration.reset();
		this->disableFlag(IsCreated);
		m_descriptorSets.clear();
		m_descriptorSetLayout.reset();
		m_sharedUniformBuffer.reset();
		m_uboElementIndex = 0;
		m_renderer = nullptr;
	}
}
