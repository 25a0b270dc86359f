/*
 * Holds the sky material's sixteen shading floats and its maps, and turns them into the uniform
 * block and descriptor sets that the fragment stage reads. Setters clamp their input, write it
 * into m_uniformData under m_dataMutex and mark the uploaded copies dirty; updateVideoMemory()
 * later copies the block to the region of one frame. The atmosphere and the maps must be given
 * before creation, because their descriptors are written once, in create(). onBeforeCreation() has
 * to run ahead of create(): it measures the maps, and the factors it stores decide which image
 * each body's binding receives.
 */
#include "SkyAtmosphereResource.hpp"

#include <algorithm>

#include "Base/FastJSON.hpp"
#include "Graphics/AtmosphereGLSL.hpp"
#include "Graphics/AtmosphereParameters.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/MoonSurfacePhotometry.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/SharedUniformBuffer.hpp"
#include "Graphics/SkyAtmosphere.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Tracer.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/LayoutManager.hpp"

namespace Ovl::Graphics::Material
{
	namespace
	{
		// A NaN fails the comparison and becomes zero, like a negative value; std::max(value,
		// 0.0F) would let the NaN through to the shader.
		float atLeastZero (float value) noexcept { return value > 0.0F ? value : 0.0F; }
		// The shader tests the result against 0.5, so the two values stand clear of the threshold.
		float flag (bool state) noexcept { return state ? 1.0F : 0.0F; }

		/* The sky's bindings: its block, the atmosphere's parameters, then the eight tables and maps. */
		constexpr uint32_t MaterialBinding{0};
		// These numbers are repeated as literals in generateFragmentShaderCode(): the parameters
		// at 1, then the samplers at 2 + index in the order of its name array. Moving one here
		// without the other makes the shader read the wrong image.
		constexpr uint32_t ParametersBinding{1};
		constexpr uint32_t SkyViewBinding{2};
		constexpr uint32_t TransmittanceBinding{3};
		constexpr uint32_t FrameDataBinding{4};
		// Moon i is bound at 5 + i, so four moons take 5 to 8 and the planet's map follows at 9.
		// Raising MaxMoons would run into PlanetBinding.
		constexpr uint32_t FirstMoonBinding{5};
		constexpr uint32_t PlanetBinding{9};

		/** @brief A sampled table of the atmosphere, as the fragment stage reads it. */
		bool
		writeTable (const Vulkan::DescriptorSet & set, uint32_t binding, const Vulkan::TextureInterface & table)
		{
			// A table that has no view or sampler yet makes the write fail: the && chain stops
			// before either pointer is dereferenced.
			const auto view = table.imageView();
			const auto sampler = table.sampler();

			return view != nullptr && sampler != nullptr && set.writeCombinedImageSampler(binding, *view, *sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
		}
	}

	// The block starts neutral: white tint, intensity 1, saturation 1, star disc on. The zeros of
	// the moon and planet slots mean "no map", so a body keeps its uniform albedo until a
	// measurement succeeds. Unlit is forced whatever flags the caller passes.
	SkyAtmosphereResource::SkyAtmosphereResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: Interface{serviceProvider, std::move(name), flags | Unlit},
		m_uniformData{1.0F, 1.0F, 1.0F, 1.0F, 1.0F, 1.0F, DefaultLimbDarkening, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F}
	{

	}

	SkyAtmosphereResource::~SkyAtmosphereResource ()
	{
		// The qualified name fixes the call to this class's own version, as virtual dispatch in a
		// destructor would not reach a derived class anyway.
		SkyAtmosphereResource::destroy();
	}

	bool
	SkyAtmosphereResource::load ()
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		return this->setLoadSuccess(true);
	}

	bool
	SkyAtmosphereResource::load (const Json::Value & data)
	{
		namespace FastJSON = Base::FastJSON;

		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		// An absent key falls back to the constructor's value, so an empty object gives the same
		// sky as load() without data. Going through the setters applies their clamping to the JSON
		// values too.
		this->setGrading(FastJSON::getValue< Color >(data, "Tint").value_or(Color{1.0F, 1.0F, 1.0F, 1.0F}), FastJSON::getValue< float >(data, "Intensity").value_or(1.0F));
		this->setSaturation(FastJSON::getValue< float >(data, "Saturation").value_or(1.0F));
		this->enableStarDisc(FastJSON::getValue< bool >(data, "StarDisc").value_or(true));
		this->setLimbDarkening(FastJSON::getValue< float >(data, "LimbDarkening").value_or(DefaultLimbDarkening));

		return this->setLoadSuccess(true);
	}

	// Copies the values into consecutive slots from index. There is no bounds check: index plus
	// the number of values must stay within the block. The inner scope releases m_dataMutex before
	// the dirty mark, so a flush request is never made with the lock held.
	void
	SkyAtmosphereResource::writeData (size_t index, std::initializer_list< float > values)
	{
		{
			const std::lock_guard< std::mutex > lock{m_dataMutex};

			std::ranges::copy(values, m_uniformData.begin() + static_cast< std::ptrdiff_t >(index));
		}

		this->markVideoMemoryDirty();
	}

	// The fourth component carries the intensity, so the tint's alpha is dropped. A negative or
	// NaN component becomes 0.
	void
	SkyAtmosphereResource::setGrading (const Color & tint, float intensity)
	{
		this->writeData(Grading, {atLeastZero(tint.red()), atLeastZero(tint.green()), atLeastZero(tint.blue()), atLeastZero(intensity)});
	}

	void
	SkyAtmosphereResource::setSaturation (float saturation)
	{
		this->writeData(Star, {atLeastZero(saturation)});
	}

	void
	SkyAtmosphereResource::enableStarDisc (bool state)
	{
		this->writeData(Star + 1, {flag(state)});
	}

	// Keeps the coefficient within 0 to 1: 1.5 is stored as 1, -0.2 as 0. The shader divides by 1
	// - coefficient / 3, which therefore stays between 2/3 and 1 and can't reach zero.
	void
	SkyAtmosphereResource::setLimbDarkening (float coefficient)
	{
		/* A NaN coefficient counts as none: no darkening. */
		this->writeData(Star + 2, {coefficient >= 0.0F ? std::min(coefficient, 1.0F) : 0.0F});
	}

	SkyAtmosphereResource::Color
	SkyAtmosphereResource::tint () const
	{
		const std::lock_guard< std::mutex > lock{m_dataMutex};

		// Alpha is returned as 1 because the slot after blue holds the intensity.
		return {m_uniformData[Grading], m_uniformData[Grading + 1], m_uniformData[Grading + 2], 1.0F};
	}

	float
	SkyAtmosphereResource::intensity () const
	{
		const std::lock_guard< std::mutex > lock{m_dataMutex};

		return m_uniformData[Grading + 3];
	}

	float
	SkyAtmosphereResource::saturation () const
	{
		const std::lock_guard< std::mutex > lock{m_dataMutex};

		return m_uniformData[Star];
	}

	// The copy is made while the lock is held, so the caller gets one coherent block even if a
	// setter runs on another thread.
	SkyAtmosphereResource::UniformData
	SkyAtmosphereResource::uniformData () const
	{
		const std::lock_guard< std::mutex > lock{m_dataMutex};

		return m_uniformData;
	}

	// A null atmosphere is accepted here: create() then builds one with the Earth's parameters.
	// Once the material is created the descriptor sets point at the atmosphere's buffer and
	// textures, hence the refusal.
	bool
	SkyAtmosphereResource::setAtmosphere (std::shared_ptr< SkyAtmosphere > atmosphere)
	{
		if ( this->isFlagEnabled(IsCreated) )
		{
			TraceError{ClassId} << "The sky material '" << this->name() << "' is already created: its atmosphere can't change !";

			return false;
		}

		m_atmosphere = std::move(atmosphere);

		return true;
	}

	bool
	SkyAtmosphereResource::setMoonSurface (uint32_t index, const std::shared_ptr< TextureResource::Texture2D > & texture)
	{
		if ( index >= MaxMoons )
		{
			TraceError{ClassId} << "The sky material '" << this->name() << "' draws " << MaxMoons << " moons: no surface for moon #" << index << " !";

			return false;
		}

		if ( texture == nullptr )
		{
			TraceError{ClassId} << "The sky material '" << this->name() << "' refused a null surface for moon #" << index << " !";

			return false;
		}

		if ( this->isFlagEnabled(IsCreated) )
		{
			TraceError{ClassId} << "The sky material '" << this->name() << "' is already created: the surface of moon #" << index << " can't change !";

			return false;
		}

		// Only the pointer is kept at this point. Whether the map is usable is decided later, by
		// measureMoonSurface().
		m_moonSurfaces[index] = texture;

		return this->addDependency(texture);
	}

	bool
	SkyAtmosphereResource::setPlanetSurface (uint32_t index, const std::shared_ptr< TextureResource::Texture2D > & texture)
	{
		if ( index >= MaxPlanets )
		{
			TraceError{ClassId} << "The sky material '" << this->name() << "' draws " << MaxPlanets << " planets: no surface for planet #" << index << " !";

			return false;
		}

		if ( texture == nullptr )
		{
			TraceError{ClassId} << "The sky material '" << this->name() << "' refused a null surface for planet #" << index << " !";

			return false;
		}

		if ( this->isFlagEnabled(IsCreated) )
		{
			TraceError{ClassId} << "The sky material '" << this->name() << "' is already created: the surface of planet #" << index << " can't change !";

			return false;
		}

		// The block has room for a single planet factor and index, and the shader for a single
		// planet map. The first call wins: a second one is refused even for the same planet.
		if ( m_planetSurface != nullptr )
		{
			TraceError{ClassId} << "The sky material '" << this->name() << "' already textures planet #" << m_planetIndex << ": one textured planet per sky !";

			return false;
		}

		m_planetSurface = texture;
		m_planetIndex = index;

		return this->addDependency(texture);
	}

	std::shared_ptr< const MoonSurfacePhotometry >
	SkyAtmosphereResource::moonPhotometry (uint32_t index) const noexcept
	{
		// Null covers several cases: an index out of range, a moon without a map, a map that could
		// not be measured, or a measurement that has not run yet.
		return index < MaxMoons ? m_moonPhotometry[index] : nullptr;
	}

	// Compares addresses with the atmosphere's three textures only; the moon and planet maps are
	// not reported.
	bool
	SkyAtmosphereResource::samplesTexture (const Vulkan::TextureInterface * texture) const noexcept
	{
		if ( texture == nullptr || m_atmosphere == nullptr )
		{
			return false;
		}

		return texture == &m_atmosphere->skyViewTexture() || texture == &m_atmosphere->transmittanceTexture() || texture == &m_atmosphere->frameTexture();
	}

	void
	SkyAtmosphereResource::enableBlending (BlendingMode mode)
	{
		const auto * modeName = to_cstring(mode);

		TraceWarning{ClassId} << "A sky is opaque: blending '" << (modeName != nullptr ? modeName : "?") << "' ignored !";
	}

	/* Creation. */

	float
	SkyAtmosphereResource::measurePlanetSurface () const
	{
		// The caller must have checked that m_planetSurface is set.
		const auto & texture = *m_planetSurface;
		const auto image = texture.localData();

		if ( image == nullptr )
		{
			TraceError{ClassId} << "The surface '" << texture.name() << "' of planet #" << m_planetIndex << " of sky material '" << this->name() << "' has no pixels to measure: the planet is drawn with a uniform albedo !";

			return 0.0F;
		}

		// The lease has to outlive the measurement below, which reads the image's pixels; it is
		// released on return.
		const auto lease = image->acquireLocalData();

		if ( !lease )
		{
			TraceError{ClassId} << "The pixels of the surface '" << texture.name() << "' of planet #" << m_planetIndex << " of sky material '" << this->name() << "' could not be read: the planet is drawn with a uniform albedo !";

			return 0.0F;
		}

		const auto mean = MoonSurfacePhotometry::sphereMean(image->data(), texture.isSRGB());

		// Written as a negated "greater than" so that a NaN mean is refused along with zero,
		// before the division.
		if ( !mean.has_value() || !(*mean > 0.0F) )
		{
			TraceError{ClassId} << "The surface '" << texture.name() << "' of planet #" << m_planetIndex << " of sky material '" << this->name() << "' is black: the planet is drawn with a uniform albedo !";

			return 0.0F;
		}

		// The shader multiplies the map by this factor, which brings its mean over the sphere to
		// 1. With a mean of 0.25 the factor is 4: a texel of 0.25 shades as 1 and one of 0.5 as 2,
		// so the map adds contrast without changing the planet's average level.
		return 1.0F / *mean;
	}

	float
	SkyAtmosphereResource::measureMoonSurface (uint32_t index)
	{
		// Cleared first, so that each failure path below leaves no photometry from an earlier
		// measurement.
		m_moonPhotometry[index].reset();

		const auto & texture = *m_moonSurfaces[index];
		const auto image = texture.localData();

		if ( image == nullptr )
		{
			TraceError{ClassId} << "The surface '" << texture.name() << "' of moon #" << index << " of sky material '" << this->name() << "' has no pixels to measure (a block-compressed source): the moon is drawn with a uniform albedo !";

			return 0.0F;
		}

		const auto lease = image->acquireLocalData();

		if ( !lease )
		{
			TraceError{ClassId} << "The pixels of the surface '" << texture.name() << "' of moon #" << index << " of sky material '" << this->name() << "' could not be read: the moon is drawn with a uniform albedo !";

			return 0.0F;
		}

		auto measurement = MoonSurfacePhotometry::measure(image->data(), texture.isSRGB());

		if ( !measurement.has_value() || !(measurement->nearSideAlbedo() > 0.0F) )
		{
			TraceError{ClassId} << "The surface '" << texture.name() << "' of moon #" << index << " of sky material '" << this->name() << "' has no measurable near side (empty or black): the moon is drawn with a uniform albedo !";

			return 0.0F;
		}

		// Scaled by the near side alone, unlike the planet's mean over the whole sphere. With a
		// near-side albedo of 0.2 the factor is 5, and a texel of luminance 0.3 multiplies the
		// lunar reflectance by 1.5.
		const float normaliser = 1.0F / measurement->nearSideAlbedo();
		m_moonPhotometry[index] = std::make_shared< const MoonSurfacePhotometry >(*measurement);

		return normaliser;
	}

	void
	SkyAtmosphereResource::onBeforeCreation ()
	{
		// The measurements read whole images, so they run before the lock is taken and don't hold
		// up the setters and uploads. A result of 0 stands for both "no map" and "map refused".
		const float planet = m_planetSurface != nullptr ? this->measurePlanetSurface() : 0.0F;
		std::array< float, MaxMoons > moons{};

		for ( uint32_t index = 0; index < MaxMoons; ++index )
		{
			if ( m_moonSurfaces[index] != nullptr )
			{
				moons[index] = this->measureMoonSurface(index);
			}
			else
			{
				m_moonPhotometry[index].reset();
			}
		}

		const std::lock_guard< std::mutex > lock{m_dataMutex};

		m_uniformData[PlanetSurface] = planet;
		// The index travels as a float; the shader adds 0.5 before truncating it. It has no effect
		// while the factor before it is 0.
		m_uniformData[PlanetSurface + 1] = static_cast< float >(m_planetIndex);
		// No dirty mark follows these writes: create() uploads the whole block itself.
		std::ranges::copy(moons, m_uniformData.begin() + MoonSurfaces);
	}

	bool
	SkyAtmosphereResource::create (Renderer & renderer, const std::stop_token & /*stopToken*/)
	{
		m_renderer = &renderer;

		if ( m_atmosphere == nullptr )
		{
			m_atmosphere = std::make_shared< SkyAtmosphere >(this->name(), AtmosphereParameters::earth());
		}

		// Must come before the descriptor set, which takes the parameters buffer and the image
		// views from the atmosphere.
		if ( !m_atmosphere->createOnHardware(renderer) )
		{
			TraceError{ClassId} << "Unable to create the atmosphere of sky material '" << this->name() << "' !";

			return false;
		}

		// The class identifier, not the material's name, is the key: sky materials thus share one
		// descriptor set layout and ask for the same uniform buffer.
		const std::string identifier{ClassId};

		if ( !this->createElementInSharedBuffer(renderer, identifier) )
		{
			TraceError{ClassId} << "Unable to create the data inside the shared uniform buffer '" << identifier << "' for sky material '" << this->name() << "' !";

			return false;
		}

		if ( !this->createDescriptorSetLayout(renderer.layoutManager(), identifier) )
		{
			TraceError{ClassId} << "Unable to create the descriptor set layout for sky material '" << this->name() << "' !";

			return false;
		}

		const auto * uniformBufferObject = m_uniformElement.buffer()->uniformBufferObject(m_uniformElement.index());

		if ( uniformBufferObject == nullptr || !this->createDescriptorSet(renderer, *uniformBufferObject) )
		{
			TraceError{ClassId} << "Unable to create the descriptor set for sky material '" << this->name() << "' !";

			return false;
		}

		// Fills all the regions at once, so that whichever frame draws first finds valid data,
		// including the factors measured before creation.
		if ( !this->writeEveryRegion() )
		{
			TraceError{ClassId} << "Unable to upload the initial data of sky material '" << this->name() << "' !";

			return false;
		}

		return true;
	}

	bool
	SkyAtmosphereResource::createElementInSharedBuffer (Renderer & renderer, const std::string & identifier)
	{
		return m_uniformElement.join(this->getSharedUniformBuffer(renderer, identifier), this, ClassId, "sky");
	}

	bool
	SkyAtmosphereResource::createDescriptorSetLayout (Vulkan::LayoutManager & layoutManager, const std::string & identifier)
	{
		// The first sky material registers the layout and the later ones reuse it. This holds
		// because the bindings are the same with or without maps.
		if ( auto existing = layoutManager.getDescriptorSetLayout(identifier); existing != nullptr )
		{
			m_descriptorSetLayout = std::move(existing);

			return true;
		}

		auto layout = layoutManager.prepareNewDescriptorSetLayout(identifier, 0);

		if ( layout == nullptr )
		{
			return false;
		}

		// Relies on the bindings being contiguous from 0 to 9: 0 and 1 become uniform buffers, 2
		// to 9 image samplers. Only the fragment stage sees them.
		for ( uint32_t binding = MaterialBinding; binding <= PlanetBinding; ++binding )
		{
			const auto type = binding <= ParametersBinding ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;

			if ( !layout->declare({binding, type, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}) )
			{
				return false;
			}
		}

		if ( !layoutManager.createDescriptorSetLayout(layout) )
		{
			return false;
		}

		m_descriptorSetLayout = layoutManager.getDescriptorSetLayout(identifier);

		return m_descriptorSetLayout != nullptr;
	}

	bool
	SkyAtmosphereResource::acceptsFrameRegions (uint32_t regions) const
	{
		return SharedUniformElement::acceptsFrameRegions(regions, ClassId, "sky", this->name());
	}

	bool
	SkyAtmosphereResource::createDescriptorSet (Renderer & renderer, const Vulkan::UniformBufferObject & /*uniformBufferObject*/)
	{
		std::array< bool, MaxMoons > moons{};
		bool planet = false;

		{
			const std::lock_guard< std::mutex > lock{m_dataMutex};

			for ( uint32_t index = 0; index < MaxMoons; ++index )
			{
				// The same test as the shader's "normaliser > 0", so the image that is bound and
				// the shading that is selected agree. Taking the answers once, under the lock,
				// gives the sets of all regions the same images.
				moons[index] = m_uniformData[MoonSurfaces + index] > 0.0F;
			}

			planet = m_uniformData[PlanetSurface] > 0.0F;
		}

		// The element receives MaterialBinding for the material's own block; the callback fills
		// the bindings from 1 up.
		return m_uniformElement.createDescriptorSets(renderer.descriptorPool(), m_descriptorSetLayout, MaterialBinding, ClassId, "sky", this->name(), [&] (const Vulkan::DescriptorSet & set, uint32_t /*region*/) {
			return this->writeDescriptorSet(set, moons, planet);
		});
	}

	bool
	SkyAtmosphereResource::writeDescriptorSet (const Vulkan::DescriptorSet & set, const std::array< bool, MaxMoons > & moons, bool planet) const
	{
		const auto * parameters = m_atmosphere->parametersBuffer();

		if ( parameters == nullptr || !set.writeUniformBuffer(ParametersBinding, VkDescriptorBufferInfo{parameters->handle(), 0, AtmosphereGLSL::UniformBlockBytes}) )
		{
			TraceError{ClassId} << "Unable to write the atmosphere parameters to the descriptor set of sky material '" << this->name() << "' !";

			return false;
		}

		const auto & transmittance = m_atmosphere->transmittanceTexture();

		if ( !writeTable(set, SkyViewBinding, m_atmosphere->skyViewTexture()) || !writeTable(set, TransmittanceBinding, transmittance) || !writeTable(set, FrameDataBinding, m_atmosphere->frameTexture()) )
		{
			TraceError{ClassId} << "Unable to write the atmosphere tables to the descriptor set of sky material '" << this->name() << "' !";

			return false;
		}

		/* A body without a usable map samples the transmittance table, which its shading then ignores. */
		for ( uint32_t index = 0; index < MaxMoons; ++index )
		{
			const auto & surface = m_moonSurfaces[index];
			// A map that is set but could not be measured has a factor of 0 and gets the table as
			// well. The binding can't be left empty, since the shader samples it whether or not
			// the moon has a map. For moon 2 it is binding 7.
			const bool written = surface != nullptr && moons[index] ? set.writeCombinedImageSampler(FirstMoonBinding + index, *surface) : writeTable(set, FirstMoonBinding + index, transmittance);

			if ( !written )
			{
				TraceError{ClassId} << "Unable to write the surface of moon #" << index << " to the descriptor set of sky material '" << this->name() << "' !";

				return false;
			}
		}

		const bool written = planet && m_planetSurface != nullptr ? set.writeCombinedImageSampler(PlanetBinding, *m_planetSurface) : writeTable(set, PlanetBinding, transmittance);

		if ( !written )
		{
			TraceError{ClassId} << "Unable to write the planet's surface to the descriptor set of sky material '" << this->name() << "' !";

			return false;
		}

		return true;
	}

	/* Uploads. */

	bool
	SkyAtmosphereResource::writeEveryRegion ()
	{
		// Held during the copy, so a setter can't change the block halfway through.
		const std::lock_guard< std::mutex > lock{m_dataMutex};

		return m_uniformElement.writeEveryRegion(m_uniformData.data());
	}

	void
	SkyAtmosphereResource::markVideoMemoryDirty ()
	{
		// The data must already be in m_uniformData here, as a flush may follow the mark.
		if ( m_uniformElement.dirtyRegions().markAll() )
		{
			this->requestFlush(m_renderer);
		}
	}

	bool
	SkyAtmosphereResource::updateVideoMemory (uint32_t frameIndex)
	{
		// Uploads only the region of this frame; the others keep their dirty mark until their own
		// turn. The lock is taken inside the callback, just around the copy, so the flush request
		// below is made without it.
		const auto upload = m_uniformElement.uploadFrameRegion(frameIndex, [this] (const SharedUniformElement & element, uint32_t region) {
			const std::lock_guard< std::mutex > lock{m_dataMutex};

			return element.writeRegion(region, m_uniformData.data());
		});

		if ( upload.requestFlush )
		{
			this->requestFlush(m_renderer);
		}

		return upload.written;
	}

	void
	SkyAtmosphereResource::destroy ()
	{
		// The atmosphere, the maps and the block's values are kept. With IsCreated cleared,
		// setAtmosphere() and setMoonSurface() accept changes again, and setPlanetSurface() still
		// refuses a second map.
		m_uniformElement.reset();
		this->disableFlag(IsCreated);
		m_descriptorSetLayout.reset();
		m_renderer = nullptr;
	}
}
