/*
 * Writes the GLSL of the material-dependent parts of direct lighting: the coat's filtered
 * roughness, F0, thin film, specular lobe, layered accumulation and sheen. Each method looks at
 * the declared surface flags and pastes the slots' expressions into text, so nothing is computed
 * on the CPU side. The methods depend on each other through GLSL names: F0 and the iridescence
 * constants feed the specular lobe, whose F and specular feed the energy split and the
 * accumulation, and the sheen rescales the accumulated colour. The caller must keep that order and
 * provide N, V, L, H, kD, NdotL and radiance before the steps that read them.
 */
#include "LightGenerator.hpp"
#include "LightGeneratorText.hpp"

#include "CodeGeneratorInterface.hpp"
#include "FragmentShader.hpp"
#include "Keys.hpp"

namespace Ovl::Tessaline
{
	using Keys::ShaderVariable::ViewTBNMatrix;

	namespace
	{
		/** @brief The subsurface wrap: the wrapped cosine and the tinted diffuse "sssDiffuse". */
		void
		writeWrapDiffuse (Code & code, const LightGenerator & light, const std::string & albedo)
		{
			/* The intensity doubles as the wrap amount. The tint weight rises from 0 at a wrapped cosine of 0 to 1 at
			 * the wrap amount and falls back to 0 at 1; outside (0, 1) both smoothsteps would have equal edges (an
			 * undefined result), and there is no band to tint: the weight is 0. */
			code
				<< "const float sssIntensity = " << light.surface(SurfaceSlot::SubsurfaceIntensity) << ";" << Line::End
				<< "const vec3 sssColor = " << light.surface(SurfaceSlot::SubsurfaceColor) << ".rgb;" << Line::End
				<< "const float sssWrap = sssIntensity;" << Line::End
				<< "const float NdotLWrap = max((dot(N, L) + sssWrap) / (1.0 + sssWrap), 0.0);" << Line::End
				<< "const float wrapFactor = sssWrap > 0.0 && sssWrap < 1.0 ? smoothstep(0.0, sssWrap, NdotLWrap) * (1.0 - smoothstep(sssWrap, 1.0, NdotLWrap)) : 0.0;" << Line::End
				<< "vec3 sssDiffuse = kD * " << albedo << " / 3.14159265 * NdotLWrap;" << Line::End
				<< "sssDiffuse = mix(sssDiffuse, sssDiffuse * sssColor, wrapFactor * sssWrap);" << Line::End;
		}
	}

	void
	LightGenerator::generateClearCoatAntialiasing (FragmentShader & fragmentShader) const
	{
		const auto & coatNormal = this->surface(SurfaceSlot::ClearCoatNormal);
		Code code{fragmentShader, Location::Main};

		/* The coat's own normal map needs no normal mapping of the base: its presence selects the mapped form. */
		if ( coatNormal.empty() )
		{
			// An alias gives the statement below one normal name for both cases.
			// pbrAntialiasingNormal must therefore have been written by the base antialiasing
			// beforehand.
			code << "const vec3 pbrClearCoatAntialiasingNormal = pbrAntialiasingNormal;" << Line::End;
		}
		else
		{
			code << "const vec3 pbrClearCoatAntialiasingNormal = normalize(transpose(" << ViewTBNMatrix << ") * " << coatNormal << ");" << Line::End;
		}

		// The result is named by PBRClearCoatFilteredRoughness, which the coat's lobe reads back
		// in generateLayeredAccumulation. Both must run for the same shader.
		LightGeneratorText::writeStatements(code, specularAntialiasedRoughness({PBRClearCoatFilteredRoughness, "pbrClearCoatAntialiasingNormal", this->surface(SurfaceSlot::ClearCoatRoughness)}));
	}

	void
	LightGenerator::generateReflectanceAtNormalIncidence (FragmentShader & fragmentShader, const DirectSurface & surface) const
	{
		Code code{fragmentShader, Location::Main};

		/* A specular layer without an IOR keeps the dielectric 0.04. */
		if ( !this->isDeclared(SurfaceFlag::IOR) )
		{
			// Metalness blends between the two reflectances: at 0 the surface reflects 0.04
			// head-on, at 1 its albedo, at 0.5 the mean of both.
			code
				<< "/* F0: reflectance at normal incidence. Dielectrics use 0.04, metals use albedo. */" << Line::End
				<< "const vec3 F0 = mix(vec3(0.04), " << surface.albedo << ", " << surface.metalness << ");";

			return;
		}

		const bool specularLayer = this->isDeclared(SurfaceFlag::KHRSpecular);

		// An IOR of 1.5 gives (0.5 / 2.5)^2 = 0.04, the same value as the branch without an IOR,
		// and an IOR of 1 gives 0.
		code
			<< (specularLayer ? "/* F0: reflectance at normal incidence from material IOR + KHR_materials_specular. */" : "/* F0: reflectance at normal incidence from material IOR (KHR_materials_ior). */") << Line::End
			<< "const float materialIOR = " << this->surface(SurfaceSlot::IOR) << ";" << Line::End
			<< "const float dielectricF0 = pow((materialIOR - 1.0) / (materialIOR + 1.0), 2.0);" << Line::End;

		if ( specularLayer )
		{
			// The colour and the factor scale the dielectric part alone, so a metal keeps its
			// albedo. The min caps the product at 1 before the blend, since a colour factor above
			// 1 could otherwise reflect more light than arrives.
			code << "const vec3 F0 = mix(min(vec3(dielectricF0) * " << this->surface(SurfaceSlot::KHRSpecularColorFactor) << ".rgb * " << this->surface(SurfaceSlot::KHRSpecularFactor) << ", vec3(1.0)), " << surface.albedo << ", " << surface.metalness << ");";
		}
		else
		{
			code << "const vec3 F0 = mix(vec3(dielectricF0), " << surface.albedo << ", " << surface.metalness << ");";
		}
	}

	void
	LightGenerator::generateIridescenceParameters (FragmentShader & fragmentShader) const
	{
		// The expressions are bound to constants that the specular lobe names literally, so a
		// rename has to be made in both methods.
		Code{fragmentShader, Location::Main}
			<< "/* Iridescence: thin-film interference parameters. */" << Line::End
			<< "const float iridescenceFactor = " << this->surface(SurfaceSlot::IridescenceFactor) << ";" << Line::End
			<< "const float iridescenceIOR = " << this->surface(SurfaceSlot::IridescenceIOR) << ";" << Line::End
			<< "const float iridescenceThickness = " << this->iridescenceThicknessExpression() << ";";
	}

	// Both the isotropic and the anisotropic branch end with the constants F and specular, which
	// lets the caller go on without knowing the branch. NDF exists in both, G in the isotropic one
	// alone and V_aniso in the anisotropic one alone.
	void
	LightGenerator::generateSpecularLobe (FragmentShader & fragmentShader, const DirectSurface & surface) const
	{
		const bool anisotropic = this->isDeclared(SurfaceFlag::Anisotropy);
		const bool iridescent = this->isDeclared(SurfaceFlag::Iridescence);

		Code code{fragmentShader, Location::Main};

		if ( anisotropic )
		{
			/* The frame is built from the shading normal and a fixed view-space axis, not from the mesh tangents. */
			const auto & direction = this->surface(SurfaceSlot::AnisotropyDirection);
			const auto & rotation = this->surface(SurfaceSlot::AnisotropyRotation);

			if ( direction.empty() )
			{
				// The rotation slot counts in full turns: 0.25 becomes pi / 2, which turns T onto
				// B0 and B onto -T0.
				code
					<< "/* Anisotropy: build tangent frame from N and apply rotation. */" << Line::End
					<< "const float anisoValue = " << this->surface(SurfaceSlot::Anisotropy) << ";" << Line::End
					<< "const float anisoRotation = " << rotation << " * 2.0 * 3.14159265;" << Line::End;
			}
			else
			{
				// The direction's angle is added to the material's rotation: a direction of (0, 1)
				// adds pi / 2. Its length has no influence on the angle.
				code
					<< "/* Anisotropy: build tangent frame from N with per-pixel direction (KHR_materials_anisotropy). */" << Line::End
					<< "const float anisoValue = " << this->surface(SurfaceSlot::Anisotropy) << ";" << Line::End
					<< "const vec2 anisoDir = " << direction << ";" << Line::End
					<< "const float texRotation = atan(anisoDir.y, anisoDir.x);" << Line::End
					<< "const float anisoRotation = texRotation + " << rotation << " * 2.0 * 3.14159265;" << Line::End;
			}

			// The helper axis changes when N is nearly vertical, because the cross product with a
			// parallel axis has no direction. Roughness is squared first, then stretched along T:
			// a roughness of 0.5 and an anisotropy of 0.8 give 0.25 across and 0.25 + 0.75 * 0.64
			// = 0.73 along. The anisotropy is squared too, so its sign has no effect here.
			code
				<< "const vec3 T0 = abs(N.y) < 0.999 ? normalize(cross(N, vec3(0.0, 1.0, 0.0))) : normalize(cross(N, vec3(1.0, 0.0, 0.0)));" << Line::End
				<< "const vec3 B0 = cross(N, T0);" << Line::End
				<< "const float cosR = cos(anisoRotation);" << Line::End
				<< "const float sinR = sin(anisoRotation);" << Line::End
				<< "const vec3 T = T0 * cosR + B0 * sinR;" << Line::End
				<< "const vec3 B = -T0 * sinR + B0 * cosR;" << Line::End
				<< "const float alphaRoughness = " << surface.roughness << " * " << surface.roughness << ";" << Line::End
				<< "const float at = mix(alphaRoughness, 1.0, anisoValue * anisoValue);" << Line::End
				<< "const float ab = clamp(alphaRoughness, 0.001, 1.0);" << Line::Blank
				<< (iridescent ? "/* Cook-Torrance BRDF components (anisotropic + iridescence). */" : "/* Cook-Torrance BRDF components (anisotropic). */") << Line::End
				<< "const float NDF = distributionGGXAniso(N, H, T, B, at, ab);" << Line::End
				<< "const float V_aniso = visibilityAniso(T, B, N, V, L, at, ab);" << Line::End;
		}
		else
		{
			code
				<< (iridescent ? "/* Cook-Torrance BRDF components (iridescence). */" : "/* Cook-Torrance BRDF components. */") << Line::End
				<< "const float NDF = distributionGGX(N, H, " << surface.roughness << ");" << Line::End
				<< "const float G = geometrySmith(N, V, L, " << surface.roughness << ");" << Line::End;
		}

		// The thin-film result is blended in by iridescenceFactor, so a factor of 0 gives exactly
		// the plain Fresnel term. F0 and the iridescence constants have to be written before this
		// point.
		if ( iridescent )
		{
			/* The outside medium is air. */
			code
				<< "const vec3 F_base = fresnelSchlick(max(dot(H, V), 0.0), F0);" << Line::End
				<< "const vec3 F_iridescence = evalIridescence(1.0, iridescenceIOR, max(dot(H, V), 0.0), iridescenceThickness, F0);" << Line::End
				<< "const vec3 F = mix(F_base, F_iridescence, iridescenceFactor);" << Line::Blank;
		}
		else
		{
			code << "const vec3 F = fresnelSchlick(max(dot(H, V), 0.0), F0);" << Line::Blank;
		}

		if ( anisotropic )
		{
			/* The visibility term already holds the 1 / (4 NdotV NdotL) factor. */
			code
				<< "/* Specular contribution (anisotropic). */" << Line::End
				<< "const vec3 specular = NDF * V_aniso * F;";
		}
		else
		{
			// geometrySmith leaves the 4 NdotV NdotL division to this step. The cosines are
			// clamped at 0, and the added 0.0001 keeps the denominator positive at grazing angles.
			code
				<< "/* Specular contribution. */" << Line::End
				<< "const vec3 numerator = NDF * G * F;" << Line::End
				<< "const float denominator = 4.0 * max(dot(N, V), 0.0) * max(dot(N, L), 0.0) + 0.0001;" << Line::End
				<< "const vec3 specular = numerator / denominator;";
		}
	}

	std::string
	LightGenerator::transmissionDiffuseFactor () const
	{
		/* The other transmission parameters belong to the ambient refraction, not to the direct lighting. */
		if ( !this->isDeclared(SurfaceFlag::Transmission) )
		{
			// The caller appends the result straight to the kD expression, so an empty string
			// leaves that expression unchanged.
			return {};
		}

		// Starts with its own multiplication sign for the same reason. A transmission factor of
		// 0.75 leaves a quarter of the diffuse light.
		return " * (1.0 - " + this->surface(SurfaceSlot::TransmissionFactor) + ")";
	}

	// Returns false without writing anything when neither layer is declared, which tells the
	// caller to write the plain sum itself. On true the base lobe has been added here, together
	// with the layers.
	bool
	LightGenerator::generateLayeredAccumulation (FragmentShader & fragmentShader, const DirectSurface & surface) const
	{
		const bool clearCoat = this->isDeclared(SurfaceFlag::ClearCoat);
		const bool subsurface = this->isDeclared(SurfaceFlag::Subsurface);

		if ( !clearCoat && !subsurface )
		{
			return false;
		}

		const auto & color = m_fragmentColorName;

		if ( clearCoat )
		{
			// The same test on the coat normal decides the form in generateClearCoatAntialiasing;
			// the two must agree, or the lobe would use a roughness filtered for another normal.
			const auto & coatNormal = this->surface(SurfaceSlot::ClearCoatNormal);
			Code code{fragmentShader, Location::Main};

			if ( coatNormal.empty() )
			{
				code
					<< "/* No separate clear coat normal: use surface normal. */" << Line::End
					<< "const vec3 Ncc = N;" << Line::Blank;
			}
			else
			{
				code
					<< "/* Clear coat normal from its own map, resolved in the mesh TANGENT space — the" << Line::End
					<< "   space it was authored in, the same one the base normal map uses. */" << Line::End
					<< "const vec3 Ncc = normalize(transpose(" << ViewTBNMatrix << ") * " << coatNormal << ");" << Line::Blank;
			}

			/* The coat's F0 is 0.04 whatever the base. */
			code
				<< "/* Clear coat second specular lobe. */" << Line::End
				<< "const float ccRoughness = " << PBRClearCoatFilteredRoughness << ";" << Line::End
				<< "const float ccFactor = " << this->surface(SurfaceSlot::ClearCoatFactor) << ";" << Line::End
				<< "const vec3 Fc = fresnelSchlick(max(dot(H, V), 0.0), vec3(0.04));" << Line::End
				<< "const float Dc = distributionGGX(Ncc, H, ccRoughness);" << Line::End
				<< "const float Gc = geometrySmith(Ncc, V, L, ccRoughness);" << Line::End
				<< "const vec3 ccSpec = (Dc * Gc * Fc) / (4.0 * max(dot(Ncc, V), 0.0) * max(dot(Ncc, L), 0.0) + 0.0001);";
		}

		{
			/* With a subsurface layer the wrapped diffuse carries its own cosine: no NdotL on the sum. */
			Code code{fragmentShader, Location::Main};

			if ( clearCoat && subsurface )
			{
				code << "/* SSS wrap diffuse with clear coat energy conservation. */" << Line::End;
				// Lets light reach past the terminator: with an intensity of 0.5 and dot(N, L) =
				// -0.2, the wrapped cosine is 0.3 / 1.5 = 0.2 where a plain cosine would be
				// clamped to 0. The tint weight is then smoothstep(0, 0.5, 0.2) = 0.352, times the
				// wrap 0.5.
				writeWrapDiffuse(code, *this, surface.albedo);
				// What the coat reflects is taken from the layers under it: with a factor of 1 and
				// Fc = 0.04 they keep 96%. A factor of 0 removes both the loss and the coat's
				// lobe.
				code
					<< "const vec3 baseLighting = (sssDiffuse + specular) * (vec3(1.0) - ccFactor * Fc);" << Line::End
					<< color << ".rgb += (baseLighting + ccFactor * ccSpec) * radiance;";
			}
			else if ( clearCoat )
			{
				// Without subsurface neither the base nor the coat term holds a cosine, so NdotL
				// is applied once to their sum.
				code
					<< "/* Apply PBR lighting with clear coat energy conservation. */" << Line::End
					<< "const vec3 baseLighting = (kD * " << surface.albedo << " / 3.14159265 + specular) * (vec3(1.0) - ccFactor * Fc);" << Line::End
					<< color << ".rgb += (baseLighting + ccFactor * ccSpec) * radiance * NdotL;";
			}
			else
			{
				code << "/* SSS wrap diffuse replaces standard Lambertian. */" << Line::End;
				writeWrapDiffuse(code, *this, surface.albedo);
				code << color << ".rgb += (sssDiffuse + specular) * radiance;";
			}
		}

		// A separate term for light arriving from behind the shading normal, where NdotL is 0. It
		// is added after the front lighting and works the same with or without a coat.
		if ( subsurface )
		{
			const bool thicknessMap = this->isDeclared(SurfaceFlag::SubsurfaceThickness);
			Code code{fragmentShader, Location::Main};

			code
				<< (thicknessMap ? "/* SSS back-lit transmittance with thickness map. */" : "/* SSS back-lit transmittance (no thickness map, uniform thin assumption). */") << Line::End
				<< "const float sssRadius = " << this->surface(SurfaceSlot::SubsurfaceRadius) << ";" << Line::End;

			if ( thicknessMap )
			{
				code << "const float thickness = " << this->surface(SurfaceSlot::SubsurfaceThickness) << ";" << Line::End;
			}

			// The transmitted light decays exponentially with depth: a thickness of 0.5 and a
			// radius of 1 let exp(-0.5), about 61%, through, before the colour, the cosine and the
			// intensity. Without a thickness map the literal 0.5 stands in for the depth.
			code
				<< "const float NdotLBack = max(dot(-N, L), 0.0);" << Line::End
				<< "const vec3 sssTransmittance = " << this->surface(SurfaceSlot::SubsurfaceColor) << ".rgb * exp(-" << (thicknessMap ? "thickness" : "0.5") << " / sssRadius) * NdotLBack * " << this->surface(SurfaceSlot::SubsurfaceIntensity) << ";" << Line::End
				<< color << ".rgb += sssTransmittance * radiance;";
		}

		return true;
	}

	// Has to run after the accumulation, as it multiplies the colour by sheenScaling before adding
	// its lobe. With a roughness of 0.5 and a strongest colour channel of 0.8, sheenDFG is 0.1185
	// and the layers below keep 1 - 0.0948, about 90.5%. A black sheen colour leaves the result
	// unchanged.
	void
	LightGenerator::generateSheenLayer (FragmentShader & fragmentShader) const
	{
		/* The sheen roughness is used without antialiasing; the colour starts at zero in each pass, so the scaling
		 * applies to this light's contribution only. */
		Code{fragmentShader, Location::Main}
			<< Line::Blank
			<< "/* Sheen lobe (Charlie NDF + Ashikhmin visibility). */" << Line::End
			<< "const vec3 sheenColor = " << this->surface(SurfaceSlot::SheenColor) << ".rgb;" << Line::End
			<< "const float sheenRoughness = " << this->surface(SurfaceSlot::SheenRoughness) << ";" << Line::End
			<< "const float Dsheen = distributionCharlie(N, H, sheenRoughness);" << Line::End
			<< "const float Vsheen = visibilityAshikhmin(max(dot(N, V), 0.0), NdotL);" << Line::End
			<< "const vec3 sheenSpec = sheenColor * Dsheen * Vsheen;" << Line::End
			<< "/* Energy conservation: approximate directional albedo of the sheen layer. */" << Line::End
			<< "const float sheenDFG = 0.157 * sheenRoughness + 0.04;" << Line::End
			<< "const float sheenScaling = 1.0 - max(max(sheenColor.r, sheenColor.g), sheenColor.b) * sheenDFG;" << Line::End
			<< m_fragmentColorName << ".rgb = " << m_fragmentColorName << ".rgb * sheenScaling + sheenSpec * radiance * NdotL;";
	}
}
