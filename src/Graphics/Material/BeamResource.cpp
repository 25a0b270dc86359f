/*
 * Implements an additive, unlit beam material drawn on a ribbon, with an optional animated arc.
 * The setters clamp their values and write them into lanes of one uniform block, which both
 * generated shader stages read. The vertex stage gets the shape and motion vectors as expressions,
 * and the fragment stage turns the coordinate across the ribbon into a glow profile. Both
 * generating methods require the material to be created first. The order of the lanes has to match
 * the members declared in getUniformBlock.
 */
#include "BeamResource.hpp"

#include <algorithm>

#include "Base/FastJSON.hpp"
#include "Tessaline/AbstractVertexStage.hpp"
#include "Tessaline/FragmentShader.hpp"
#include "Tessaline/Generator/Abstract.hpp"
#include "Tessaline/Names.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics::Material
{
	namespace
	{
		// A float holds every integer up to 2^24 exactly, so keeping 24 bits stops neighbouring
		// seeds from rounding to the same value. Seeds that differ only in the top 8 bits are
		// equal: 0x01000001 becomes 1.
		constexpr uint32_t SeedMask{0x00FFFFFFU};

		/* The block's lanes. */
		constexpr size_t CoreExponent{RibbonMaterial::Radiance + 3};
		constexpr size_t Shape{RibbonMaterial::FirstVector};
		constexpr size_t Motion{RibbonMaterial::SecondVector};

		// Written as a comparison so that a NaN also gives 0; the exponent below works the same
		// way and gives 0.1.
		float halfWidth (float value) noexcept { return value > 0.0F ? value : 0.0F; }
		float coreExponent (float value) noexcept { return value > 0.1F ? value : 0.1F; }
		float octaves (uint32_t count) noexcept { return static_cast< float >(std::clamp(count, 1U, BeamResource::MaxArcOctaves)); }
		float seed (uint32_t value) noexcept { return static_cast< float >(value & SeedMask); }
	}

	// The twelve floats are the block's three vectors: core exponent 2 in the fourth lane, then
	// half width 0.01, arc amplitude 0, frequency 4 and 5 octaves, then the motion at 0. load()
	// repeats these defaults, so change both together.
	BeamResource::BeamResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: RibbonMaterial{serviceProvider, std::move(name), flags | BlendingEnabled | Unlit, ClassId, "beam", Color{1.0F, 0.0F, 0.0F, 1.0F}, DefaultLuminance,
			{0.0F, 0.0F, 0.0F, 2.0F, 0.01F, 0.0F, 4.0F, 5.0F, 0.0F, 0.0F, 0.0F, 0.0F}}
	{

	}

	bool
	BeamResource::load (const Json::Value & data)
	{
		namespace FastJSON = Base::FastJSON;

		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		// A missing colour keeps the current one, while the other missing values fall back to
		// fixed defaults.
		const auto color = FastJSON::getValue< Color >(data, "Color").value_or(this->color());
		this->writeLight(color, FastJSON::getValue< float >(data, "Luminance").value_or(DefaultLuminance));
		this->setHalfWidth(FastJSON::getValue< float >(data, "HalfWidth").value_or(0.01F));
		this->setCoreExponent(FastJSON::getValue< float >(data, "CoreExponent").value_or(2.0F));
		this->setArc(FastJSON::getValue< float >(data, "ArcAmplitude").value_or(0.0F), FastJSON::getValue< float >(data, "ArcFrequency").value_or(4.0F), FastJSON::getValue< unsigned int >(data, "ArcOctaves").value_or(5U));
		this->setArcMotion(FastJSON::getValue< unsigned int >(data, "Seed").value_or(0U), FastJSON::getValue< float >(data, "RestrikeRate").value_or(0.0F), FastJSON::getValue< float >(data, "Drift").value_or(0.0F));

		return this->setLoadSuccess(true);
	}

	void
	BeamResource::setHalfWidth (float value)
	{
		this->writeData(Shape, {halfWidth(value)});
	}

	void
	BeamResource::setCoreExponent (float value)
	{
		this->writeData(CoreExponent, {coreExponent(value)});
	}

	void
	BeamResource::setArc (float amplitude, float frequency, uint32_t count)
	{
		// Starts one lane after the half width, so changing the arc leaves the width alone.
		// Negative amplitude and frequency become 0, and an octave count of 0 becomes 1.
		this->writeData(Shape + 1, {std::max(amplitude, 0.0F), std::max(frequency, 0.0F), octaves(count)});
	}

	void
	BeamResource::setArcMotion (uint32_t value, float restrikeRate, float drift)
	{
		// The drift is the one value here stored without a clamp, so it may be negative.
		this->writeData(Motion, {seed(value), std::max(restrikeRate, 0.0F), drift});
	}

	void
	BeamResource::enableBlending (BlendingMode mode)
	{
		// Additive blending is set by the constructor, so asking for it needs no work; any other
		// mode is reported and changes nothing.
		if ( mode == BlendingMode::Add )
		{
			return;
		}

		const auto * modeName = to_cstring(mode);

		TraceWarning{ClassId} << "A beam adds light: its blending is '" << "Add" << "' whatever is asked ('" << (modeName != nullptr ? modeName : "?") << "' ignored) !";
	}

	std::string
	BeamResource::reactiveMaskExpression () const
	{
		// The same test as the alpha in fragmentColor(). It relies on the beamProfile constant
		// that generateFragmentShaderCode() emits.
		return "step(0.01, beamProfile)";
	}

	std::string
	BeamResource::fragmentColor () const
	{
		// Alpha is a mask of 0 or 1 taken from the profile before the coverage dimming, so a thin
		// distant beam gets fainter without losing its mask. With exponent 2, y = 0.9 gives 0.19²
		// = 0.036 and alpha 1, while y = 0.95 gives about 0.0095 and alpha 0.
		return "vec4(" + Tessaline::MaterialUB("beamRadiance") + ".rgb * beamLight, step(0.01, beamProfile))";
	}

	Tessaline::Declaration::UniformBlock
	BeamResource::getUniformBlock (uint32_t set, uint32_t binding) const
	{
		using Tessaline::Declaration::VariableType;

		Tessaline::Declaration::UniformBlock block{set, binding, Tessaline::Declaration::MemoryLayout::Std140, "BeamMaterial", "ubMaterial"};
		// Std140 places these three vectors at bytes 0, 16 and 32. Reordering them would make the
		// shaders read the setters' values from the wrong lanes.
		block.addMember(VariableType::Vec4, "beamRadiance");
		block.addMember(VariableType::Vec4, "beamShape");
		block.addMember(VariableType::Vec4, "beamMotion");

		return block;
	}

	bool
	BeamResource::prepareVertexStage (Tessaline::Generator::Abstract & /*generator*/, Tessaline::AbstractVertexStage & vertexStage) const
	{
		vertexStage.setBeamExpressions(Tessaline::MaterialUB("beamShape"), Tessaline::MaterialUB("beamMotion"));
		vertexStage.enableFeature(Tessaline::VertexFeature::BeamRibbon);

		return true;
	}

	bool
	BeamResource::generateVertexShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage) const
	{
		if ( !this->isFlagEnabled(IsCreated) )
		{
			TraceError{ClassId} << "The beam material '" << this->name() << "' is not created ! It can't generate a vertex shader source code.";

			return false;
		}

		// The expressions handed over in prepareVertexStage() name members of this block, so the
		// vertex stage needs its declaration as well as the fragment stage.
		if ( !generator.declareMaterialUniformBlock(*this, vertexStage, 0) )
		{
			TraceError{ClassId} << "Unable to declare the material uniform block in the vertex stage of the beam '" << this->name() << "' !";

			return false;
		}

		return true;
	}

	bool
	BeamResource::generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::LightGenerator & /*lightGenerator*/, Tessaline::FragmentShader & fragmentShader) const
	{
		if ( !this->isFlagEnabled(IsCreated) )
		{
			TraceError{ClassId} << "The beam material '" << this->name() << "' is not created ! It can't generate a fragment shader source code.";

			return false;
		}

		if ( !generator.declareMaterialUniformBlock(*this, fragmentShader, 0) )
		{
			return false;
		}

		/* The glow profile across the ribbon (1 on the axis, 0 at the edges), dimmed where the ribbon is drawn wider than it is. */
		Tessaline::Code{fragmentShader, Tessaline::Location::Top} << "const float beamProfile = pow(max(1.0 - svBeamCoordinates.y * svBeamCoordinates.y, 0.0), " << Tessaline::MaterialUB("beamRadiance") << ".w);";
		// Emitted after the profile, which it reads. At y = 0.5 with exponent 2 the profile is
		// 0.75² = 0.5625, and a coverage of 0.5 lowers the light to about 0.28.
		Tessaline::Code{fragmentShader, Tessaline::Location::Top} << "const float beamLight = beamProfile * svBeamCoverage;";

		return true;
	}
}
