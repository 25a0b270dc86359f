/*
 * Turns a star catalogue into GPU records and draws the visible ones, with the planets, into a
 * target that the combine pass adds to the sky. create() builds only the pass;
 * recordOverlayPasses() then drives each frame: it uploads the catalogue if it differs from the
 * remembered one, writes the planets and the list of drawn records into the current frame's
 * buffers, binds them and records the draw. A star buffer holds the planet slots first and the
 * catalogue after them, and the list indexes that layout. On unusable inputs the pass is still
 * recorded, without a set, so that the target is cleared.
 */
#include "StarField.hpp"
#include "StarField.Shaders.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "Graphics/AtmosphereGLSL.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/SkyAtmosphere.hpp"
#include "Graphics/SkyStarField.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Tracer.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/PhysicalDevice.hpp"

namespace Ovl::Graphics::Effects::Atmosphere
{
	using namespace StarFieldShaders;

	namespace
	{
		constexpr auto VertexShaderName{"SF_Stars_VS"};
		constexpr auto FragmentShaderName{"SF_Stars_FS"};
		// 8 slots × 32 bytes = 256: the byte offset at which the catalogue stars begin in a star
		// buffer.
		constexpr uint32_t PlanetBlockBytes{StarField::PlanetSlots * sizeof(StarField::GPUStar)};

		// The uniform block is declared at set 0, binding 3, which has to agree with the bindings
		// in create() and the writes in recordOverlayPasses(). The push block and the shared
		// functions precede VertexBody because it calls them.
		[[nodiscard]]
		std::string
		vertexSource ()
		{
			const auto & functions = AtmosphereGLSL::skyFunctions();

			/* The second and third shared functions: the ray-sphere test and the transmittance table's coordinates. */
			return std::string{VertexHead} + AtmosphereGLSL::uniformBlockGLSL(0, 3) + PushBlock + AtmosphereGLSL::toGLSL(*functions[1]) + AtmosphereGLSL::toGLSL(*functions[2]) + std::string{SpriteVertexGLSL} + VertexBody;
		}

		[[nodiscard]]
		std::string
		fragmentSource ()
		{
			// The version line is added here because neither fragment carries one, whereas
			// VertexHead brings its own.
			return std::string{"#version 450\n\n"} + PushBlock + FragmentBody;
		}

		[[nodiscard]]
		std::array< float, 4 >
		axisOf (const SkyStarField::Vector3 & axis, float w) noexcept
		{
			return {axis[0], axis[1], axis[2], w};
		}
	}

	StarField::GPUStar
	StarField::starRecord (const StarCatalogueResource::Star & star) noexcept
	{
		// The lower bound keeps the second denominator below positive: 0.92 × −0.6 + 0.62 = 0.068.
		const double bv = std::clamp(static_cast< double >(star.colorIndex), -0.6, 6.0);
		// The clamp keeps the temperature within the range of the chromaticity fits below. A B−V
		// of 0.65 gives 4600 × (1/2.298 + 1/1.218), about 5778 K; the lowest index, −0.6, would
		// give over 71000 K and is held at 25000.
		const double temperature = std::clamp(4600.0 * (1.0 / (0.92 * bv + 1.7) + 1.0 / (0.92 * bv + 0.62)), 1667.0, 25000.0);
		const double t = 1000.0 / temperature;
		// Cubic fits of the chromaticity in t = 1000 / temperature, split at 4000 K. At 5778 K, t
		// is about 0.173 and the second branch gives x ≈ 0.326; the last cubic below then gives y
		// ≈ 0.336.
		const double x = temperature <= 4000.0
			? -0.2661239 * t * t * t - 0.2343589 * t * t + 0.8776956 * t + 0.17991
			: -3.0258469 * t * t * t + 2.1070378 * t * t + 0.2226347 * t + 0.24039;
		double y;

		if ( temperature <= 2222.0 )
		{
			y = -1.1063814 * x * x * x - 1.3481102 * x * x + 2.1855583 * x - 0.20219683;
		}
		else if ( temperature <= 4000.0 )
		{
			y = -0.9549476 * x * x * x - 1.3741859 * x * x + 2.0913701 * x - 0.16748866;
		}
		else
		{
			y = 3.081758 * x * x * x - 5.8733869 * x * x + 3.7511299 * x - 0.37001482;
		}

		// XYZ at Y = 1, which is why the middle term of each linear sRGB row below is a bare
		// constant. Channels that fall below zero, for colours outside the sRGB gamut, are cut to
		// zero before the normalisation.
		const double X = x / y;
		const double Z = (1.0 - x - y) / y;
		double red = std::max(0.0, 3.2404542 * X - 1.5371385 - 0.4985314 * Z);
		double green = std::max(0.0, -0.969266 * X + 1.8760108 + 0.041556 * Z);
		double blue = std::max(0.0, 0.0556434 * X - 0.2040259 + 1.0572252 * Z);
		const double largest = std::max({red, green, blue});
		// Guards against dividing by zero when no channel is positive. The scale below is then 0
		// as well, and the vertex stage skips a record without illuminance.
		const double normaliser = largest > 0.0 ? largest : 1.0;
		red /= normaliser;
		green /= normaliser;
		blue /= normaliser;

		const double luminance = 0.2126 * red + 0.7152 * green + 0.0722 * blue;
		// Dividing by the colour's own luminance makes the brightness depend on the magnitude
		// alone, whatever the tint. Magnitude 5 gives 10^−2 × 2.69e-6 = 2.69e-8 lux.
		const double scale = luminance > 1e-6 ? std::pow(10.0, -0.4 * static_cast< double >(star.magnitude)) * static_cast< double >(ZeroMagnitudeIlluminance) / luminance : 0.0;

		GPUStar record;
		// With a zero angular radius, the vertex stage falls back to the least sigma and a full
		// point weight.
		record.direction = {star.direction[0], star.direction[1], star.direction[2], 0.0F};
		record.illuminance = {static_cast< float >(red * scale), static_cast< float >(green * scale), static_cast< float >(blue * scale), 0.0F};

		return record;
	}

	StarField::PushConstants
	StarField::pushConstantsOf (const Base::Math::Matrix< 4, float > & projection, const Base::Math::Matrix< 4, float > & rotation,
		const SkyStarField & starField, uint32_t width, uint32_t height, float preExposure) noexcept
	{
		const auto & axes = starField.equatorialAxes;

		PushConstants push;
		push.viewProjection = projection * rotation;
		push.axisX = axisOf(axes[0], MinimumSigma);
		push.axisY = axisOf(axes[1], FootprintSigmas);
		// A zero, negative or non-finite pre-exposure counts as 1, so it cannot blank the stars or
		// spread NaN through the target.
		push.axisZ = axisOf(axes[2], std::isfinite(preExposure) && preExposure > 0.0F ? preExposure : 1.0F);
		// The inverse of a projection's diagonal term is the tangent of half that field: 1.732
		// gives 0.577, a half-field of 30°. The absolute value drops the sign of a flipped axis,
		// and the floor avoids a division by zero.
		push.viewport = {static_cast< float >(width), static_cast< float >(height), 1.0F / std::max(std::abs(projection(0, 0)), 1e-6F), 1.0F / std::max(std::abs(projection(1, 1)), 1e-6F)};

		return push;
	}

	StarField::StarField (Renderer & renderer) noexcept
		: IndirectPostProcessEffect{renderer}
	{

	}

	StarField::~StarField ()
	{
		this->destroy();
	}

	bool
	StarField::create (uint32_t width, uint32_t height)
	{
		constexpr VkShaderStageFlags Vertex{VK_SHADER_STAGE_VERTEX_BIT};

		// The binding numbers are shared by three places: this list, the GLSL declarations and the
		// writes in recordOverlayPasses(). Only the vertex stage is named because the fragment
		// stage reads no resource.
		SpritePassDescription description{
			.tag = TracerTag,
			.targetName = "SF_Stars",
			.setName = "SF_DescSet",
			.bindings = {{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, Vertex, nullptr}, {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, Vertex, nullptr},
				{2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, Vertex, nullptr}, {3, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, Vertex, nullptr},
				{4, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, Vertex, nullptr}},
			.pushConstantBytes = sizeof(PushConstants),
			.vertexName = VertexShaderName,
			.vertexSource = vertexSource(),
			.fragmentName = FragmentShaderName,
			.fragmentSource = fragmentSource(),
			.targetFailure = "Failed to create the star target !",
			.layoutFailure = "Unable to create the descriptor set layout !",
			.pipelineFailure = "Unable to create the star pipeline !"
		};

		return m_pass.create(*this, width, height, description);
	}

	void
	StarField::destroy () noexcept
	{
		// The sets go before the buffers they refer to. Unlike in uploadCatalogue(), the buffers
		// skip the deferred destructor, so no frame still in flight may be reading them.
		m_pass.destroy();
		m_buffers.clear();
		m_listBuffers.clear();
		// Forgetting the catalogue makes the next recorded frame upload it again, which the
		// emptied buffer lists require.
		m_catalogue.reset();
		m_starCount = 0;
	}

	bool
	StarField::uploadCatalogue (const std::shared_ptr< const StarCatalogueResource > & catalogue)
	{
		if ( catalogue == nullptr || catalogue->stars().empty() )
		{
			return false;
		}

		auto & renderer = this->renderer();
		const auto & stars = catalogue->stars();
		const auto failure = "Unable to upload the " + std::to_string(stars.size()) + " stars of the catalogue '" + catalogue->name() + "' !";
		// For example, 9000 stars need 256 + 9000 × 32 = 288256 bytes. The sprite limit is lowered
		// by the planet slots because a frame may list those as well as the whole catalogue.
		const auto limit = renderer.device()->physicalDevice()->properties().properties.limits.maxStorageBufferRange;

		/* The whole buffer is bound: past the device's range the binding would be broken. */
		if ( !fitsStorageRange(stars.size(), limit) || stars.size() > SpritePass::MaxSprites - PlanetSlots )
		{
			m_uploadFailure.trace(TracerTag, failure);

			return false;
		}

		std::vector< GPUStar > records;
		records.reserve(stars.size());
		std::ranges::transform(stars, std::back_inserter(records), starRecord);

		const std::vector< std::byte > zeros(PlanetBlockBytes);
		const auto bytes = bufferBytes(stars.size());
		// The new buffers are gathered in locals, so a failure halfway leaves the members and the
		// remembered catalogue untouched.
		std::vector< std::unique_ptr< Vulkan::Buffer > > buffers;
		std::vector< std::unique_ptr< Vulkan::Buffer > > listBuffers;
		/* The list holds at most every record. */
		const auto listBytes = (stars.size() + PlanetSlots) * sizeof(uint32_t);

		// Each frame in flight has its own pair, because the planets and the list are rewritten
		// every drawn frame while the GPU may still be reading an earlier frame's pair.
		for ( uint32_t frame = 0; frame < renderer.framesInFlight(); ++frame )
		{
			auto buffer = std::make_unique< Vulkan::Buffer >(renderer.device(), 0, bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true);
			auto listBuffer = std::make_unique< Vulkan::Buffer >(renderer.device(), 0, listBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true);

			if ( !buffer->createOnHardware() || !buffer->writeData({zeros.data(), 0, PlanetBlockBytes}) ||
				!buffer->writeData({records.data(), PlanetBlockBytes, records.size() * sizeof(GPUStar)}) || !listBuffer->createOnHardware() )
			{
				m_uploadFailure.trace(TracerTag, failure);

				return false;
			}

			buffers.emplace_back(std::move(buffer));
			listBuffers.emplace_back(std::move(listBuffer));
		}

		// Frames already submitted may still read the old buffers, hence their retirement instead
		// of an immediate release.
		for ( auto & previous : m_buffers )
		{
			renderer.deferredDestructor().retireObject(std::move(previous));
		}

		for ( auto & previous : m_listBuffers )
		{
			renderer.deferredDestructor().retireObject(std::move(previous));
		}

		m_buffers = std::move(buffers);
		m_listBuffers = std::move(listBuffers);
		// Room for the longest possible list, so that filling it each frame does not allocate.
		m_drawnRecords.reserve(stars.size() + PlanetSlots);
		m_starCount = stars.size();
		// Set only after a complete upload: a catalogue that failed stays unknown and is tried
		// again on the next frame.
		m_catalogue = catalogue;

		TraceInfo{TracerTag} << m_starCount << " stars of '" << catalogue->displayName() << "' uploaded (" << catalogue->credit() << ").";

		return true;
	}

	bool
	StarField::writePlanets (const Vulkan::Buffer & buffer, const SkyStarField & starField)
	{
		// Slots past the planet count stay zero; having no illuminance, they are culled in the
		// vertex stage although they are always listed.
		std::array< GPUStar, PlanetSlots > planets{};
		const auto & axes = starField.equatorialAxes;
		const auto count = std::min(starField.planetCount, PlanetSlots);

		for ( uint32_t index = 0; index < count; ++index )
		{
			const auto & planet = starField.planets[index];
			const auto & d = planet.direction;
			// Projects the planet's direction onto the equatorial axes, since the vertex stage
			// rebuilds a world direction as axisX × e.x + axisY × e.y + axisZ × e.z. With
			// orthonormal axes, a planet lying on axes[2] is stored as (0, 0, 1).
			const auto along = [&d] (const SkyStarField::Vector3 & axis) { return d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2]; };

			// The radius in w lets the vertex stage widen the footprint and fade a planet out as
			// its disc grows from 1.5 to 3 pixels across.
			planets[index].direction = {along(axes[0]), along(axes[1]), along(axes[2]), planet.angularRadius};
			planets[index].illuminance = {planet.illuminance[0], planet.illuminance[1], planet.illuminance[2], 0.0F};
		}

		return buffer.writeData({planets.data(), 0, PlanetBlockBytes});
	}

	void
	StarField::recordOverlayPasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & /*input*/, const FrameContext & context)
	{
		const auto frame = this->renderer().currentFrameIndex();
		const auto * starField = context.starField;
		const auto * sky = context.skyAtmosphere;
		const auto target = this->renderer().mainRenderTarget();
		PushConstants push;

		if ( starField == nullptr || starField->catalogue == nullptr || sky == nullptr || sky->parametersBuffer() == nullptr || m_pass.set(frame) == nullptr || target == nullptr )
		{
			// combineContribution() names the target whatever the frame's inputs are, so it has to
			// be cleared even here, or the stars of an earlier frame would stay in the sky.
			this->recordStarPass(commandBuffer, nullptr, push, 0);

			return;
		}

		// Locking gives null once the remembered catalogue has died, so a new one allocated at the
		// same address is not mistaken for it.
		const auto remembered = m_catalogue.lock();
		const bool uploaded = (remembered != nullptr && remembered == starField->catalogue) || this->uploadCatalogue(starField->catalogue);

		// After a failed upload the kept buffers hold another catalogue's stars, so they are not
		// drawn.
		if ( !uploaded || frame >= m_buffers.size() || frame >= m_listBuffers.size() )
		{
			m_bindFailure.trace(TracerTag, "Unable to bind the inputs of the star field !");
			this->recordStarPass(commandBuffer, nullptr, push, 0);

			return;
		}

		const auto slot = context.renderStateIndex;
		const auto & viewMatrices = target->viewMatrices();

		// The size is the star target's own, because the sigma and the footprint are measured in
		// its pixels.
		push = pushConstantsOf(viewMatrices.unjitteredProjectionMatrix(slot), viewMatrices.viewMatrix(slot, true, 0), *starField, m_pass.target().width(), m_pass.target().height(), context.preExposure);
		// Uses the constants that are about to be pushed, so the list and the vertex stage judge
		// the stars by the same matrix and margins.
		gatherDrawnRecords(push, starField->catalogue->stars(), m_drawnRecords);

		const auto & buffer = *m_buffers[frame];
		const auto & listBuffer = *m_listBuffers[frame];
		const auto & set = *m_pass.set(frame);
		// The chain stops at the first failure, and a partly written set is never drawn with. The
		// buffers are bound anew each frame because an upload may have replaced them.
		const bool bound = writePlanets(buffer, *starField)
			&& listBuffer.writeData({m_drawnRecords.data(), 0, m_drawnRecords.size() * sizeof(uint32_t)})
			&& set.writeStorageBuffer(0, {buffer.handle(), 0, buffer.bytes()})
			&& set.writeCombinedImageSampler(1, sky->transmittanceTexture())
			&& set.writeCombinedImageSampler(2, sky->frameTexture())
			&& set.writeUniformBuffer(3, {sky->parametersBuffer()->handle(), 0, AtmosphereGLSL::UniformBlockBytes})
			&& set.writeStorageBuffer(4, {listBuffer.handle(), 0, listBuffer.bytes()});

		if ( !bound )
		{
			m_bindFailure.trace(TracerTag, "Unable to bind the inputs of the star field !");
			this->recordStarPass(commandBuffer, nullptr, push, 0);

			return;
		}

		// Reached only by a frame that draws; this lets the next failure be traced again.
		m_uploadFailure.succeeded();
		m_bindFailure.succeeded();

		this->recordStarPass(commandBuffer, &set, push, static_cast< uint32_t >(m_drawnRecords.size()));
	}

	void
	StarField::gatherDrawnRecords (const PushConstants & pushConstants, const std::vector< StarCatalogueResource::Star > & stars, std::vector< uint32_t > & list)
	{
		list.clear();

		/* The planets move every frame and have radii of their own: always listed. */
		for ( uint32_t slot = 0; slot < PlanetSlots; ++slot )
		{
			list.push_back(slot);
		}

		/* A star's footprint reaches radius = least sigma × half-size pixels beyond its centre (a catalogue star has no
		 * angular radius); the stage culls it when |ndc| passes 1 + radius × 2 / size, or clip w ≤ 1e-6. Listed here:
		 * clip w > 0 and |clip xy| within (1 + that margin + slack) × w, on the unnormalised rotated direction, which
		 * only scales clip space. */
		const auto & vp = pushConstants.viewProjection;
		const auto & ax = pushConstants.axisX;
		const auto & ay = pushConstants.axisY;
		const auto & az = pushConstants.axisZ;
		const auto & viewport = pushConstants.viewport;
		// 0.7 × 3.5 × 1.01 is about 2.47 pixels. On a target 1920 wide, reachX becomes 1 + 4.949 /
		// 1920 + 0.001, about 1.0036.
		const float radius = ax[3] * ay[3] * 1.01F;
		const float reachX = 1.0F + radius * 2.0F / std::max(viewport[0], 1.0F) + 1e-3F;
		const float reachY = 1.0F + radius * 2.0F / std::max(viewport[1], 1.0F) + 1e-3F;
		/* The equatorial axes taken through rows 0, 1 and 3 of the view-projection: a star's clip x, y and w are dot products with these. */
		const auto row = [&] (size_t r) {
			const auto along = [&] (const std::array< float, 4 > & axis) { return vp(r, 0) * axis[0] + vp(r, 1) * axis[1] + vp(r, 2) * axis[2]; };

			return std::array< float, 3 >{along(ax), along(ay), along(az)};
		};
		// Computed once, these reduce each star to three dot products. Row 2 is left out because
		// the vertex stage writes a constant depth.
		const auto rowX = row(0);
		const auto rowY = row(1);
		const auto rowW = row(3);

		for ( size_t index = 0; index < stars.size(); ++index )
		{
			const auto & e = stars[index].direction;
			const float w = rowW[0] * e[0] + rowW[1] * e[1] + rowW[2] * e[2];

			// Written as a negation so that a NaN is rejected too.
			if ( !(w > 0.0F) )
			{
				continue;
			}

			const float x = rowX[0] * e[0] + rowX[1] * e[1] + rowX[2] * e[2];
			const float y = rowY[0] * e[0] + rowY[1] * e[1] + rowY[2] * e[2];

			// Comparing against reach × w replaces the division by w; it holds only because w is
			// positive here.
			if ( std::abs(x) <= reachX * w && std::abs(y) <= reachY * w )
			{
				// Catalogue star 0 is record 8, after the planet slots.
				list.push_back(static_cast< uint32_t >(index + PlanetSlots));
			}
		}
	}

	void
	StarField::recordStarPass (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::DescriptorSet * set, const PushConstants & pushConstants, uint32_t recordCount) const
	{
		m_pass.record(commandBuffer, set, &pushConstants, sizeof(PushConstants), recordCount);
	}

	IndirectPostProcessEffect::CombineContribution
	StarField::combineContribution (const FrameContext & /*context*/) const
	{
		CombineContribution contribution;
		// The name is the prefix of the samplers in the code below: "stars" with "Tex" and
		// "Clouds" gives starsTex and starsClouds. Renaming one side alone breaks the shader text.
		contribution.name = "stars";
		contribution.textures[0] = {"Tex", &m_pass.target()};
		contribution.textureCount = 1;
		// The code reads ovDepth and adds stars only where the depth is at least 1.0, the far end,
		// where no geometry was drawn.
		contribution.needsDepth = true;

		// The second texture is declared only along with the code that samples it. A cloud
		// transmittance of 0.25 leaves a quarter of a star's light.
		if ( m_cloudTransmittance != nullptr )
		{
			contribution.textures[1] = {"Clouds", m_cloudTransmittance};
			contribution.textureCount = 2;
			contribution.code = "\tif ( texture(ovDepth, vUV).r >= 1.0 ) { ov_Color.rgb += texture(starsTex, vUV).rgb * texture(starsClouds, vUV).r; }\n";
		}
		else
		{
			contribution.code = "\tif ( texture(ovDepth, vUV).r >= 1.0 ) { ov_Color.rgb += texture(starsTex, vUV).rgb; }\n";
		}

		return contribution;
	}
}
