/*
 * Writes the material's fragment-stage GLSL by appending lines to the shader it is given.
 * generateFragmentShaderCode() drives the work: each textured channel goes through
 * generateTextureComponentFragmentShader(), which declares the sampler and then hands over to an
 * emitter. An emitter defines a "const" variable under the component's own name, and later lines
 * read the value through that name, so moving a section can leave a name undefined. Reflection,
 * refraction and transmission may instead come from bindless or grab-pass generators, chosen from
 * the generator's flags and the material's members. A failing step returns false at once, with the
 * lines already written left in the shader.
 */
#include "StandardResource.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "Tessaline/CodeGeneratorInterface.hpp"
#include "Tessaline/FragmentShader.hpp"
#include "Tessaline/Generator/Abstract.hpp"
#include "Tessaline/ImposterGLSL.hpp"
#include "Tessaline/Keys.hpp"
#include "Tessaline/LightGenerator.hpp"
#include "Tessaline/Names.hpp"
#include "Tessaline/SetIndexes.hpp"
#include "Tracer.hpp"

/* The standard material's fragment-stage share: the material block, one sampler per texture component and the
 * preparation lines that define every surface variable before the lighting reads them, in a fixed order (later
 * sections read the variables of earlier ones). */

namespace Ovl::Graphics::Material
{
	namespace
	{
		using namespace Tessaline::Keys::ShaderVariable;
		using Tessaline::Line;
		using Tessaline::MaterialUB;

		/** @brief How a channel without a form of its own is read: "const <type> V = <texel>[.c][ * factor];". */
		struct PlainEmitter
		{
			// The key plainEmitter() searches by, so a type needs one row at most.
			ComponentType type;
			/** @brief The word of the failure message. */
			const char * word;
			/** @brief "float" reads one channel, "vec4" keeps the four. */
			const char * glslType;
			/** @brief Reads through texelExpression() (a packed texture's shared fetch), else its own texture() call. */
			bool sharedTexel;
			/** @brief The material-block member it is scaled by; null for none. */
			const char * factor;
		};

		// Rows are found by type, so their order does not set the order of the generated lines;
		// that comes from the loops of generateFragmentShaderCode(). The last row has a second
		// role: plainEmitter() returns it for a type the table lacks.
		constexpr std::array< PlainEmitter, 18 > PlainEmitters{{
			{ComponentType::Roughness, "roughness", "float", true, "roughness"},
			{ComponentType::Metalness, "metalness", "float", true, "metalness"},
			{ComponentType::Specular, "specular factor", "float", false, "specularFactor"},
			{ComponentType::SpecularColor, "specular colour", "vec4", false, "specularColorFactor"},
			{ComponentType::AutoIlluminationColor, "auto-illumination", "vec4", false, "autoIlluminationColor"},
			{ComponentType::Opacity, "opacity", "float", true, "opacity"},
			{ComponentType::AmbientOcclusion, "ambient occlusion", "float", true, nullptr},
			{ComponentType::ReflectivityMap, "reflectivity map", "float", false, nullptr},
			{ComponentType::ClearCoat, "clear coat", "float", false, "clearCoatFactor"},
			{ComponentType::ClearCoatRoughness, "clear coat roughness", "float", false, "clearCoatRoughness"},
			{ComponentType::Subsurface, "subsurface", "float", false, nullptr},
			{ComponentType::SubsurfaceThickness, "subsurface thickness", "float", false, nullptr},
			{ComponentType::Sheen, "sheen", "vec4", false, nullptr},
			{ComponentType::SheenRoughness, "sheen roughness", "float", false, "sheenRoughness"},
			{ComponentType::Transmission, "transmission", "float", false, nullptr},
			{ComponentType::VolumeThickness, "volume thickness", "float", false, nullptr},
			{ComponentType::Iridescence, "iridescence", "float", false, nullptr},
			{ComponentType::IridescenceThickness, "iridescence thickness", "float", false, nullptr},
		}};

		/** @brief The emitter of a channel without a form of its own (one of the table's). */
		[[nodiscard]]
		const PlainEmitter &
		plainEmitter (ComponentType type) noexcept
		{
			const auto found = std::ranges::find(PlainEmitters, type, &PlainEmitter::type);

			// The end iterator is never dereferenced: an unlisted type gets the last row, an
			// unscaled "float" read through its own texture() call. A new plain channel therefore
			// needs its own row, or it would be emitted in that form and named by that row's word
			// in the failure message.
			return found != PlainEmitters.end() ? *found : PlainEmitters.back();
		}

		/** @brief The word that names a channel in the failure message of its emitter. */
		[[nodiscard]]
		const char *
		componentWord (ComponentType type) noexcept
		{
			// These are the channels whose emitters are written by hand in
			// generateFragmentShaderCode(); the other words come from the plain table, so a
			// channel moved from one form to the other has to move its word too.
			constexpr std::array< std::pair< ComponentType, const char * >, 7 > OwnForms{{
				{ComponentType::Displacement, "height/POM"}, {ComponentType::Normal, "normal"}, {ComponentType::Albedo, "albedo"},
				{ComponentType::Reflection, "reflection"}, {ComponentType::Refraction, "refraction"}, {ComponentType::ClearCoatNormal, "clear coat normal"},
				{ComponentType::Anisotropy, "anisotropy"}
			}};

			const auto found = std::ranges::find(OwnForms, type, &std::pair< ComponentType, const char * >::first);

			return found != OwnForms.end() ? found->second : plainEmitter(type).word;
		}
	}

	// Declares the sampler before running the emitter, because the emitter's lines name it. The
	// binding point must match the one given while the textures were created, since the descriptor
	// set layout is built on the same numbering.
	bool
	StandardResource::generateTextureComponentFragmentShader (ComponentType type, const FragmentEmitter & emitter, Tessaline::FragmentShader & fragmentShader, uint32_t materialSet) const
	{
		const auto * component = this->textureComponent(type);

		if ( component == nullptr )
		{
			// A channel without a texture counts as success and writes nothing, so callers can run
			// through the channels without first asking which ones are textured.
			return true;
		}

		const auto * textureType = component->textureType();

		// The null test has to come first, as the type goes into the sampler declaration; either
		// failure stops before the emitter has written a line.
		if ( textureType == nullptr || !fragmentShader.declare(Tessaline::Declaration::Sampler{materialSet, component->bindingPoint(), textureType, component->samplerName()}) )
		{
			return false;
		}

		return emitter(fragmentShader, *component);
	}

	// Builds the right-hand side in steps: the texel, its channel letter, the glossiness
	// inversion, then the factor. For a roughness map read from green the line becomes "const
	// float V = <texel>.g * <roughness>;", while a vec4 channel without a factor ends right after
	// the texel.
	bool
	StandardResource::emitPlainComponent (ComponentType type, Tessaline::FragmentShader & fragmentShader, const Component::Texture & component) const
	{
		const auto & emitter = plainEmitter(type);
		// The table holds C strings, so the comparison goes through a string_view; a plain ==
		// would compare addresses.
		const bool oneChannel = std::string_view{emitter.glslType} == "float";
		// A shared texel relies on declareSharedFetches() having run earlier in the shader. The
		// other form makes its own texture() call at the channel's transformed coordinates.
		std::string texel = emitter.sharedTexel ? this->texelExpression(type, &component) : std::string{"texture("} + component.samplerName() + ", " + this->transformedTexCoords(type, &component, {}) + ")";

		if ( oneChannel )
		{
			// GLSL cannot initialise a float from the vec4 that a fetch returns, so one-channel
			// reads need the letter of the source channel.
			texel += std::string{"."} + channelLetter(component.sourceChannel());
		}

		/* A glossiness map stores one minus the roughness. */
		if ( type == ComponentType::Roughness && m_roughnessMapIsGlossiness )
		{
			// The brackets and the place before the factor both matter. With a texel of 0.75 and a
			// factor of 0.5 the result is (1.0 - 0.75) * 0.5 = 0.125; without the brackets it
			// would be 1.0 - 0.375 = 0.625.
			texel = "(1.0 - " + texel + ")";
		}

		Tessaline::Code code{fragmentShader, Tessaline::Location::Top};
		code << "const " << emitter.glslType << ' ' << component.variableName() << " = " << texel;

		if ( emitter.factor != nullptr )
		{
			code << " * " << MaterialUB(emitter.factor);
		}

		code << ';';

		return true;
	}

	// Adds the alpha test to the plain opacity line when the material has one.
	// generateFragmentShaderCode() writes its albedo cut-out only when there is no opacity
	// component, so the two tests do not both appear.
	bool
	StandardResource::emitOpacity (Tessaline::FragmentShader & fragmentShader, const Component::Texture & component) const
	{
		// The variable must be defined first because the cut-out statement below names it. The
		// result can be dropped: emitPlainComponent() has no path that returns false.
		this->emitPlainComponent(ComponentType::Opacity, fragmentShader, component);

		if ( !this->isFlagEnabled(AlphaTestEnabled) )
		{
			return true;
		}

		const auto cutout = this->alphaCutoutStatement(fragmentShader, component.variableName());

		// An empty statement is how alphaCutoutStatement() reports failure; going on would yield a
		// material that asked for a cut-out and has none.
		if ( cutout.empty() )
		{
			return false;
		}

		Tessaline::Code{fragmentShader, Tessaline::Location::Top} << cutout;

		return true;
	}

	// Both forms define the same vec4 variable, already multiplied by albedoColor, so readers of
	// that variable must not apply the colour a second time.
	bool
	StandardResource::emitAlbedo (Tessaline::FragmentShader & fragmentShader, const Component::Texture & component) const
	{
		const std::string & variable = component.variableName();
		const std::string factor = MaterialUB("albedoColor");

		if ( !this->isFlagEnabled(Imposter) )
		{
			Tessaline::Code{fragmentShader, Tessaline::Location::Top} << "const vec4 " << variable << " = " << this->texelExpression(ComponentType::Albedo, &component) << " * " << factor << ';';

			return true;
		}

		/* The three atlas cells blended by their weights, divided by the blend's own alpha. */
		const std::string sampler = component.samplerName();

		// The division undoes the darkening that empty texels bring to the blend: a blended rgb of
		// 0.3 with an alpha of 0.5 gives 0.6, while the alpha itself stays 0.5. The floor of
		// 1.0e-4 avoids a division by zero where the three cells are empty. The blend has a fixed
		// name, so this block can appear only once in a shader.
		Tessaline::Code{fragmentShader, Tessaline::Location::Top} <<
			"const vec4 imposterAlbedoBlend = svImposterWeights.x * texture(" << sampler << ", svImposterUV0) + svImposterWeights.y * texture(" << sampler << ", svImposterUV1) + svImposterWeights.z * texture(" << sampler << ", svImposterUV2);" << Line::End <<
			"const vec4 " << variable << " = vec4(imposterAlbedoBlend.rgb / max(imposterAlbedoBlend.a, 1.0e-4), imposterAlbedoBlend.a) * " << factor << ';';

		return true;
	}

	// Shared by the base normal and the clear coat normal; the helper name is built from the
	// component's variable, so both can stand in one shader. Red and green of (0.8, 0.5) give xy =
	// (0.6, 0.0) and z = sqrt(1.0 - 0.36) = 0.8. The scale then acts on xy alone: 0.5 gives (0.3,
	// 0.0, 0.8) before normalising, a flatter normal. The max() keeps the square root from a
	// negative value when filtering or compression leaves xy longer than 1.
	void
	StandardResource::emitNormalDecode (ComponentType type, Tessaline::FragmentShader & fragmentShader, const Component::Texture & component, const char * scale) const
	{
		const std::string & variable = component.variableName();

		/* Red and green only: the third axis is rebuilt, the scale acting on the tangent-plane part. */
		Tessaline::Code{fragmentShader, Tessaline::Location::Top} <<
			"const vec2 " << variable << "_xy = texture(" << component.samplerName() << ", " << this->transformedTexCoords(type, &component, {}) << ").rg * 2.0 - 1.0;" << Line::End <<
			"const vec3 " << variable << " = normalize(vec3(" << variable << "_xy * " << MaterialUB(scale) << ", sqrt(max(1.0 - dot(" << variable << "_xy, " << variable << "_xy), 0.0))));";
	}

	// An ordinary map goes through the common decode; an imposter blends three atlas cells instead
	// and projects the result, leaving a vec3 under the same variable name in either case.
	bool
	StandardResource::emitNormal (Tessaline::FragmentShader & fragmentShader, const Component::Texture & component) const
	{
		if ( !this->isFlagEnabled(Imposter) )
		{
			this->emitNormalDecode(ComponentType::Normal, fragmentShader, component, "normalScale");

			return true;
		}

		// The sum built below calls imposterCellFrame() and imposterCellDirection(), so their
		// declarations have to be in the shader first.
		if ( !Tessaline::ImposterGLSL::declareFunctions(fragmentShader) )
		{
			return false;
		}

		/* Each atlas texel is the normal in its cell's view frame; the frame turns it into the object frame. */
		const std::string sampler = component.samplerName();
		const std::string grid = MaterialUB("imposterGrid") + ".x";
		std::string sum;

		// The digit picks the cell and its coordinates, the letter picks the matching weight; a
		// mismatch would weight one cell's normal with another's share.
		for ( const auto & [cell, lane] : std::array< std::pair< const char *, const char * >, 3 >{{{"0", "x"}, {"1", "y"}, {"2", "z"}}} )
		{
			// One term per cell, joined by " + ". The texel is used as stored, without the "* 2.0
			// - 1.0" of emitNormalDecode(), so the atlas is expected to hold signed normals.
			sum += (sum.empty() ? "" : " + ") + std::string{"svImposterWeights."} + lane + " * (imposterCellFrame(imposterCellDirection(svImposterCell" + cell + ", " + grid + ")) * texture(" + sampler + ", svImposterUV" + cell + ").xyz)";
		}

		// The three dot products express the object-space normal along the right, up and back
		// axes. Opposing normals can cancel out in the blend, and normalising a zero vector is
		// undefined in GLSL, so a squared length of 1.0e-12 or less (a length of 1.0e-6) gives the
		// straight normal (0, 0, 1).
		Tessaline::Code{fragmentShader, Tessaline::Location::Top} <<
			"const vec3 imposterNormalObject = " << sum << ';' << Line::End <<
			"const vec3 imposterNormalTangent = vec3(dot(imposterNormalObject, svImposterRight), dot(imposterNormalObject, svImposterUp), dot(imposterNormalObject, svImposterBack));" << Line::End <<
			"const vec3 " << component.variableName() << " = dot(imposterNormalTangent, imposterNormalTangent) > 1.0e-12 ? normalize(imposterNormalTangent) : vec3(0.0, 0.0, 1.0);";

		return true;
	}

	// Leaves two results: the direction in the variable with the "_dir" suffix and the scaled
	// strength under the component's own name. Red and green of (1.0, 0.5) decode to the direction
	// (1.0, 0.0); it is not normalised here.
	bool
	StandardResource::emitAnisotropy (Tessaline::FragmentShader & fragmentShader, const Component::Texture & component) const
	{
		const std::string & variable = component.variableName();

		/* Red and green carry the direction in [-1, 1], blue the strength. */
		Tessaline::Code{fragmentShader, Tessaline::Location::Top} <<
			"const vec3 " << variable << "_raw = texture(" << component.samplerName() << ", " << this->transformedTexCoords(ComponentType::Anisotropy, &component, {}) << ").rgb;" << Line::End <<
			"const vec2 " << variable << "_dir = " << variable << "_raw.rg * 2.0 - 1.0;" << Line::End <<
			"const float " << variable << " = " << MaterialUB("anisotropy") << " * " << variable << "_raw.b;";

		return true;
	}

	// Outside scene rendering svReflectionTexCoord is a stage input; in scene rendering the same
	// name is a constant computed per fragment from the surface normal. The sampling line can
	// therefore keep one form in both cases.
	bool
	StandardResource::emitReflection (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader, const Component::Texture & component) const
	{
		const std::string & variable = component.variableName();
		const std::string sampler = component.samplerName();

		if ( !generator.isFlagEnabled(Tessaline::Generator::IsSceneRendering) )
		{
			/* The direction arrives from the vertex stage. */
			Tessaline::Code{fragmentShader, Tessaline::Location::Top} << "const vec4 " << variable << " = texture(" << sampler << ", svReflectionTexCoord);";

			return true;
		}

		// Supplies reflectionI, reflectionNormal and reflectionNormalRaw, which the lines below
		// read; the normal must already have been emitted, as generateFragmentShaderCode() ensures
		// by its order.
		this->declareEnvironmentFrame(fragmentShader);

		Tessaline::Code{fragmentShader, Tessaline::Location::Top} <<
			"const vec3 reflectDir = reflect(reflectionI, reflectionNormal);" << Line::End <<
			"const vec3 svReflectionTexCoord = reflectDir;";

		/* A rendered cubemap has its mips prefiltered by roughness; any other texture is read as it is. */
		const auto texture = component.texture();

		// The null test guards the cubemap question that follows it. A component that has a
		// texture resource takes the plain read even when that texture is a cubemap.
		if ( component.textureResource() == nullptr && texture != nullptr && texture->isCubemapTexture() )
		{
			// Roughness is emitted ahead of the reflection, so an expression that names its
			// variable finds it defined.
			const std::string roughness = this->roughnessInputExpression();

			// Defines SurfaceReflectionRoughness, then turns it into a mip level: 0.0 reads level
			// 0, 0.5 reads level 2.5 and 1.0 reads level 5. The clamp keeps the level between 0
			// and 5 whatever the adjusted roughness is.
			Tessaline::Code{fragmentShader, Tessaline::Location::Top} <<
				Tessaline::LightGenerator::specularAntialiasedRoughness({"SurfaceReflectionRoughness", "reflectionNormalRaw", roughness}) << Line::End <<
				"const vec4 " << variable << " = textureLod(" << sampler << ", svReflectionTexCoord, clamp(SurfaceReflectionRoughness, 0.0, 1.0) * 5.0);";
		}
		else
		{
			Tessaline::Code{fragmentShader, Tessaline::Location::Top} << "const vec4 " << variable << " = texture(" << sampler << ", svReflectionTexCoord);";
		}

		return true;
	}

	// Follows the two cases of emitReflection(), but without a roughness-dependent mip level. The
	// frameDeclared argument carries what the reflection step has already written to the shader.
	bool
	StandardResource::emitRefraction (const Tessaline::Generator::Abstract & generator, bool frameDeclared, Tessaline::FragmentShader & fragmentShader, const Component::Texture & component) const
	{
		const std::string & variable = component.variableName();
		const std::string sampler = component.samplerName();

		if ( !generator.isFlagEnabled(Tessaline::Generator::IsSceneRendering) )
		{
			Tessaline::Code{fragmentShader, Tessaline::Location::Top} << "const vec4 " << variable << " = texture(" << sampler << ", svRefractionTexCoord);";

			return true;
		}

		// The frame's constants may be declared only once in a scope, so they are added here just
		// when no reflection has brought them.
		if ( !frameDeclared )
		{
			this->declareEnvironmentFrame(fragmentShader);
		}

		// refract() expects the ratio of the outer index to the inner one, with 1.0 outside: an
		// index of 1.5 gives 0.667. At an index of 1.0 or more the ratio does not exceed 1, so the
		// refracted direction exists at every angle.
		Tessaline::Code{fragmentShader, Tessaline::Location::Top} << "const float eta = 1.0 / " << MaterialUB("refractionIOR") << ';';
		Tessaline::Code{fragmentShader, Tessaline::Location::Top} <<
			"const vec3 refractDir = refract(reflectionI, reflectionNormal, eta);" << Line::End <<
			"const vec3 svRefractionTexCoord = refractDir;" << Line::End <<
			"const vec4 " << variable << " = texture(" << sampler << ", svRefractionTexCoord);";

		return true;
	}

	// The entry point for this stage. Each section may use the variables of those before it, and
	// the light generator later reads the results; a false return means the shader is incomplete
	// and cannot be used.
	bool
	StandardResource::generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::LightGenerator & lightGenerator, Tessaline::FragmentShader & fragmentShader) const
	{
		// The samplers declared below take binding points that are assigned during creation, so
		// generating earlier would declare wrong ones.
		if ( !this->isFlagEnabled(IsCreated) )
		{
			TraceError{ClassId} << "The PBR material '" << this->name() << "' is not created !It can't generate a fragment shader source code.";

			return false;
		}

		// Comes ahead of the emitters because the factors they write are members of this block.
		if ( !generator.declareMaterialUniformBlock(*this, fragmentShader, 0) )
		{
			return false;
		}

		const uint32_t materialSet = generator.setIndexes().set(Tessaline::SetType::PerModelLayer);
		const bool bindless = generator.isFlagEnabled(Tessaline::Generator::UseBindlessTextures);
		const bool sceneRendering = generator.isFlagEnabled(Tessaline::Generator::IsSceneRendering);

		/* Runs the emitter of a channel, tracing its word when it fails. */
		const auto emit = [&] (ComponentType type, const FragmentEmitter & emitter) {
			if ( this->generateTextureComponentFragmentShader(type, emitter, fragmentShader, materialSet) )
			{
				return true;
			}

			TraceError{ClassId} << "Unable to generate fragment code for the " << componentWord(type) << " component of PBR material '" << this->name() << "' !";

			return false;
		};
		// Lets the loops below treat opacity like any plain channel, while its possible cut-out
		// still goes through emitOpacity().
		const auto plain = [&] (ComponentType type) {
			if ( type == ComponentType::Opacity )
			{
				return emit(type, [this] (Tessaline::FragmentShader & stage, const Component::Texture & component) { return this->emitOpacity(stage, component); });
			}

			return emit(type, [this, type] (Tessaline::FragmentShader & stage, const Component::Texture & component) { return this->emitPlainComponent(type, stage, component); });
		};
		// The text passed in ends with an opening quote, which the material's name and the closing
		// quote complete. It returns false so that a caller can report and leave in one statement.
		const auto failed = [this] (const char * text) {
			TraceError{ClassId} << text << this->name() << "' !";

			return false;
		};

		/* The parallax first: every later 2D read takes its displaced coordinates. */
		m_parallaxActive = m_hasHeightMap;

		// The height map flag decides here, not the mere presence of a displacement texture:
		// without the flag no parallax code is written.
		if ( m_hasHeightMap && !emit(ComponentType::Displacement, [this, &generator] (Tessaline::FragmentShader & stage, const Component::Texture & height) { return this->generateParallaxFragmentCode(generator, stage, height); }) )
		{
			return false;
		}

		// Placed between two dependencies: the shared fetches need the displaced coordinates of
		// the parallax, and the channels below read their texels from these fetches.
		if ( !this->declareSharedFetches(fragmentShader, materialSet) )
		{
			return failed("Unable to declare the shared texture fetches of PBR material '");
		}

		if ( !emit(ComponentType::Normal, [this] (Tessaline::FragmentShader & stage, const Component::Texture & component) { return this->emitNormal(stage, component); })
			|| !emit(ComponentType::Albedo, [this] (Tessaline::FragmentShader & stage, const Component::Texture & component) { return this->emitAlbedo(stage, component); }) )
		{
			return false;
		}

		if ( this->isFlagEnabled(VertexColorEnabled) )
		{
			const auto * albedo = this->component(ComponentType::Albedo);

			// A textured albedo variable already contains the albedoColor factor, so only the
			// vertex colour is multiplied in; with no albedo component the block's colour takes
			// its place.
			Tessaline::Code{fragmentShader, Tessaline::Location::Top} << "const vec4 " << SurfaceAlbedoFinal << " = " << (albedo != nullptr ? albedo->variableName() : MaterialUB("albedoColor")) << " * " << PrimaryVertexColor << ';';
		}

		/* With an opacity map the cut-out belongs to its emitter. */
		if ( this->isFlagEnabled(AlphaTestEnabled) && !this->isComponentPresent(ComponentType::Opacity) && (this->isFlagEnabled(VertexColorEnabled) || this->isComponentPresent(ComponentType::Albedo)) )
		{
			// Tested after the vertex colour line, so the albedo expression may name
			// SurfaceAlbedoFinal and a vertex alpha then counts in the test. A material with
			// neither vertex colours nor an albedo component gets no cut-out.
			const auto cutout = this->alphaCutoutStatement(fragmentShader, this->albedoExpression() + ".a");

			if ( cutout.empty() )
			{
				return failed("Unable to declare the albedo alpha test of PBR material '");
			}

			Tessaline::Code{fragmentShader, Tessaline::Location::Top} << cutout;
		}

		// Roughness has to be here and not with the later channels, since the reflection picks its
		// mip level from it.
		for ( const auto type : {ComponentType::Roughness, ComponentType::Metalness, ComponentType::Specular, ComponentType::SpecularColor} )
		{
			if ( !plain(type) )
			{
				return false;
			}
		}

		const bool bindlessReflection = m_reflectionFromEnvironment && bindless;

		// The environment wins over a reflection texture of the material's own when bindless
		// textures are in use. Without bindless the ordinary emitter runs, and writes nothing if
		// the channel has no texture.
		if ( bindlessReflection )
		{
			if ( !this->generateBindlessReflectionFragmentShader(generator, fragmentShader) )
			{
				return failed("Unable to generate bindless fragment code for the reflection component of PBR material '");
			}
		}
		else if ( !emit(ComponentType::Reflection, [this, &generator] (Tessaline::FragmentShader & stage, const Component::Texture & component) { return this->emitReflection(generator, stage, component); }) )
		{
			return false;
		}

		// Unlike the reflection, a refraction component of the material's own takes precedence
		// over the bindless environment.
		if ( m_refractionFromEnvironment && bindless && !this->isComponentPresent(ComponentType::Refraction) )
		{
			if ( !this->generateBindlessRefractionFragmentShader(generator, fragmentShader) )
			{
				return failed("Unable to generate bindless fragment code for the refraction component of PBR material '");
			}
		}
		else
		{
			// Either reflection path leaves the environment frame in the shader, so
			// emitRefraction() must not declare it again.
			const bool frameDeclared = this->isComponentPresent(ComponentType::Reflection) || bindlessReflection;

			if ( !emit(ComponentType::Refraction, [this, &generator, frameDeclared] (Tessaline::FragmentShader & stage, const Component::Texture & component) { return this->emitRefraction(generator, frameDeclared, stage, component); }) )
			{
				return false;
			}
		}

		for ( const auto type : {ComponentType::AutoIlluminationColor, ComponentType::Opacity, ComponentType::AmbientOcclusion, ComponentType::ReflectivityMap, ComponentType::ClearCoat, ComponentType::ClearCoatRoughness} )
		{
			if ( !plain(type) )
			{
				return false;
			}
		}

		// emitNormalDecode() returns nothing, while an emitter has to report success, hence the
		// explicit true.
		if ( !emit(ComponentType::ClearCoatNormal, [this] (Tessaline::FragmentShader & stage, const Component::Texture & component) { this->emitNormalDecode(ComponentType::ClearCoatNormal, stage, component, "clearCoatNormalScale"); return true; }) )
		{
			return false;
		}

		// The coat gets a reflection of its own only if it has a separate normal, which the step
		// above has just defined. The factor is tested while the source is generated: raising it
		// from zero later does not add this section to a shader already written.
		if ( bindlessReflection && sceneRendering && this->isComponentPresent(ComponentType::ClearCoatNormal) && this->property(ClearCoatFactor) > 0.0F
			&& !this->generateClearCoatReflectionFragmentShader(generator, lightGenerator, fragmentShader) )
		{
			return false;
		}

		for ( const auto type : {ComponentType::Subsurface, ComponentType::SubsurfaceThickness, ComponentType::Sheen, ComponentType::SheenRoughness} )
		{
			if ( !plain(type) )
			{
				return false;
			}
		}

		// Volume thickness is defined ahead of the transmission section, so that section can read
		// it.
		if ( !emit(ComponentType::Anisotropy, [this] (Tessaline::FragmentShader & stage, const Component::Texture & component) { return this->emitAnisotropy(stage, component); })
			|| !plain(ComponentType::VolumeThickness) )
		{
			return false;
		}

		if ( !this->generateTransmissionSection(generator, fragmentShader) )
		{
			return false;
		}

		for ( const auto type : {ComponentType::Transmission, ComponentType::Iridescence, ComponentType::IridescenceThickness} )
		{
			if ( !plain(type) )
			{
				return false;
			}
		}

		/* The shore foam last: it reads the albedo, roughness and transmission expressions and the grab pass's depths,
		 * and the light generator reads its foamed quantities. */
		if ( this->isFlagEnabled(ShoreFoam) && !this->generateShoreFoamFragmentShader(generator, fragmentShader) )
		{
			return failed("Unable to generate the shore foam of PBR material '");
		}

		return true;
	}

	// Chooses among three outcomes: no code, the grab pass, or the bindless environment. The grab
	// pass wins when both sources are set, but only in scene rendering; in other renderings a
	// grab-pass material takes the environment path.
	bool
	StandardResource::generateTransmissionSection (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const
	{
		// Both generators below depend on bindless textures. Without them, or without a source,
		// writing nothing is a valid result and not a failure.
		if ( !generator.isFlagEnabled(Tessaline::Generator::UseBindlessTextures) || (!m_transmissionFromGrabPass && !m_transmissionFromEnvironment) )
		{
			return true;
		}

		if ( m_transmissionFromGrabPass && generator.isFlagEnabled(Tessaline::Generator::IsSceneRendering) )
		{
			if ( !this->generateGrabPassTransmissionFragmentShader(generator, fragmentShader) )
			{
				TraceError{ClassId} << "Unable to generate GrabPass fragment code for transmission of PBR material '" << this->name() << "' !";

				return false;
			}

			return true;
		}

		if ( !this->generateBindlessTransmissionFragmentShader(generator, fragmentShader) )
		{
			TraceError{ClassId} << "Unable to generate bindless fragment code for the transmission component of PBR material '" << this->name() << "' !";

			return false;
		}

		if ( m_depthBasedOpacity )
		{
			// No grab-pass depth is read on this path, so the water column takes the constant
			// attenuationDistance and code that uses the name still finds it defined.
			Tessaline::Code{fragmentShader, Tessaline::Location::Top} << "const float gpWaterColumnThickness = " << MaterialUB("attenuationDistance") << ';';
		}

		return true;
	}
}
