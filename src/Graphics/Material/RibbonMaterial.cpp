/*
 * Keeps a ribbon material's 12 floats in memory and mirrors them into that material's element of a
 * uniform buffer shared by its kind. Setters change the block under m_dataMutex, then mark the
 * frame regions stale, which may request a flush. The flush reaches updateVideoMemory(), which
 * copies the block into the region of one frame per call. create() must take the element first,
 * since the descriptor sets and the first upload both work through it, and destroy() returns to
 * the state before creation.
 */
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
		// The radiance lanes of initialData are overwritten here; its fourth float and the two
		// vectors stay as given.
		this->updateRadiance();
	}

	RibbonMaterial::~RibbonMaterial ()
	{
		RibbonMaterial::destroy();
	}

	// Red 0.5 at luminance 250 gives 125 in the first float. The fourth float is left alone
	// because it belongs to the kind.
	void
	RibbonMaterial::updateRadiance () noexcept
	{
		m_uniformData[Radiance] = m_color.red() * m_luminance;
		m_uniformData[Radiance + 1] = m_color.green() * m_luminance;
		m_uniformData[Radiance + 2] = m_color.blue() * m_luminance;
	}

	// The index plus the number of values must stay within 12: index 4 with four values fills
	// floats 4 to 7. Floats 0 to 2 are recomputed by the next colour or luminance change.
	void
	RibbonMaterial::writeData (size_t index, std::initializer_list< float > values)
	{
		{
			const std::lock_guard< std::mutex > lock{m_dataMutex};

			std::ranges::copy(values, m_uniformData.begin() + static_cast< std::ptrdiff_t >(index));
		}

		// Marking follows the write: marked earlier, a region could be uploaded with the old
		// values and lose its mark. The lock is already released, so the flush request runs
		// outside it.
		this->markVideoMemoryDirty();
	}

	// Both values change under one lock, so an upload cannot pair the new colour with the old
	// luminance, as it could between setColor() and setLuminance().
	void
	RibbonMaterial::writeLight (const Color & color, float luminance)
	{
		{
			const std::lock_guard< std::mutex > lock{m_dataMutex};

			m_color = color;
			m_luminance = std::max(0.0F, luminance);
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

			/* 0 first: a NaN or a negative zero gives 0. */
			m_luminance = std::max(0.0F, value);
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

	// A failing step returns at once and leaves what the earlier steps made, for destroy() to
	// release.
	bool
	RibbonMaterial::create (Renderer & renderer, const std::stop_token & /*stopToken*/)
	{
		// Needed before writeEveryRegion() starts the tracking: from then on a setter on another
		// thread may pass this pointer to requestFlush().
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

		// The object is only checked for existence; the descriptor sets take their buffer
		// information from the element itself.
		const auto * uniformBufferObject = m_uniformElement.buffer()->uniformBufferObject(m_uniformElement.index());

		if ( uniformBufferObject == nullptr || !this->createDescriptorSet(renderer, *uniformBufferObject) )
		{
			TraceError{m_label} << "Unable to create the descriptor set for " << m_word << " material '" << this->name() << "' !";

			return false;
		}

		// Setters called before creation only changed the block, so this upload is what carries
		// their values to the GPU.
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
		return m_uniformElement.join(this->getSharedUniformBuffer(renderer, identifier), this, m_label, m_word);
	}

	bool
	RibbonMaterial::createDescriptorSetLayout (Vulkan::LayoutManager & layoutManager, const std::string & identifier)
	{
		// The first material of a kind creates the layout; the following ones find it under the
		// same label.
		if ( auto existing = layoutManager.getDescriptorSetLayout(identifier); existing != nullptr )
		{
			m_descriptorSetLayout = std::move(existing);

			return true;
		}

		auto layout = layoutManager.prepareNewDescriptorSetLayout(identifier, 0);

		// Binding 0 must match the uniform binding that createDescriptorSet() passes, so change
		// both together.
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
		// The uniform block is the sole binding, so there is nothing left to write for each set.
		return m_uniformElement.createDescriptorSets(renderer.descriptorPool(), m_descriptorSetLayout, 0, m_label, m_word, this->name(), [] (const Vulkan::DescriptorSet &, uint32_t) {
			return true;
		});
	}

	bool
	RibbonMaterial::acceptsFrameRegions (uint32_t regions) const
	{
		return SharedUniformElement::acceptsFrameRegions(regions, m_label, m_word, this->name());
	}

	bool
	RibbonMaterial::writeEveryRegion ()
	{
		// Held across all the writes, so the regions start with identical values and a setter that
		// waits here marks them after the tracking has begun.
		const std::lock_guard< std::mutex > lock{m_dataMutex};

		return m_uniformElement.writeEveryRegion(m_uniformData.data());
	}

	void
	RibbonMaterial::markVideoMemoryDirty ()
	{
		if ( m_uniformElement.dirtyRegions().markAll() )
		{
			this->requestFlush(m_renderer);
		}
	}

	// With three regions, a colour change makes three stale; the call for frame 0 writes region 0,
	// and the others wait for their own frames.
	bool
	RibbonMaterial::updateVideoMemory (uint32_t frameIndex)
	{
		const auto upload = m_uniformElement.uploadFrameRegion(frameIndex, [this] (const SharedUniformElement & element, uint32_t region) {
			// The lock is taken only when the region is stale, after its mark was removed, so a
			// later setter marks it again.
			const std::lock_guard< std::mutex > lock{m_dataMutex};

			return element.writeRegion(region, m_uniformData.data());
		});

		// Independent of the write's result, since other regions may still be stale after a
		// success.
		if ( upload.requestFlush )
		{
			this->requestFlush(m_renderer);
		}

		return upload.written;
	}

	void
	RibbonMaterial::destroy ()
	{
		// Ends the dirty tracking before m_renderer becomes null. The destructor may repeat this
		// whole sequence on members that are already empty.
		m_uniformElement.reset();
		this->disableFlag(IsCreated);
		m_descriptorSetLayout.reset();
		m_renderer = nullptr;
	}
}
